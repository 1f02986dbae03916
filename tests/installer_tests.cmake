# The per-user installer of this tree's bitness, run silently under this
# tree's Wine: the shipped 32-bit one in the i686 tree, its 64-bit twin in the
# x86_64 tree. The installers are not part of the default build: the first
# entry builds this tree's, from the DLLs of both trees.
add_test(NAME installers_build.${MVN_TEST_ARCH} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${MVN_SETUP_TARGET})
set_tests_properties(installers_build.${MVN_TEST_ARCH} PROPERTIES FIXTURES_SETUP mvn_installers TIMEOUT 120)
mvn_add_test(installer_test SOURCES installer_test.cpp LIBS mvn_fakeexcel TIMEOUT 180)
target_compile_definitions(installer_test PRIVATE MVN_SETUP="Z:${MVN_SETUP}"
  MVN_DLL64="Z:${MVN_DLL64}" MVN_DLL32="Z:${MVN_DLL32}" MVN_VERSION="${PROJECT_VERSION}")
set_tests_properties(${installer_test_TESTS} PROPERTIES FIXTURES_REQUIRED mvn_installers)
