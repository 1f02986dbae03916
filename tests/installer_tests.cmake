# The per-user installer, run silently under wine64 (its 64-bit build). The
# installers are not part of the default build: the first entry builds them,
# from the DLLs of both trees.
add_test(NAME installers_build COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target mvn_installers)
set_tests_properties(installers_build PROPERTIES FIXTURES_SETUP mvn_installers TIMEOUT 120)
mvn_add_test(installer_test SOURCES installer_test.cpp LIBS mvn_fakeexcel TIMEOUT 180)
target_compile_definitions(installer_test PRIVATE MVN_SETUP="Z:${MVN_SETUP_AMD64}"
  MVN_DLL64="Z:$<TARGET_FILE:mvn_addin>" MVN_DLL32="Z:${MVN_DLL32}" MVN_VERSION="${PROJECT_VERSION}")
set_tests_properties(installer_test.en PROPERTIES FIXTURES_REQUIRED mvn_installers)
