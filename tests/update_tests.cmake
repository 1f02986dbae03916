# The update feature against a loopback server run by the test itself; no
# test reaches beyond 127.0.0.1. The tests of one language at a time: they
# share the ServiceURL value of the prefix and the installer beside the
# programs.
add_library(mvn_updatetestsupport STATIC support/TestHttpServer.cpp support/UpdateTestSupport.cpp)
target_include_directories(mvn_updatetestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mvn_updatetestsupport PUBLIC mvn_base ws2_32 advapi32)
mvn_add_test(version_check_test SOURCES version_check_test.cpp LIBS mvn_update mvn_updatetestsupport
  LANGS en zh TIMEOUT 90)
# A proxy from the environment (Wine's WinINet reads http_proxy) must not
# carry loopback requests elsewhere.
set(MVN_NO_PROXY "http_proxy=unset:;https_proxy=unset:;HTTP_PROXY=unset:;HTTPS_PROXY=unset:")
set_tests_properties(${version_check_test_TESTS} PROPERTIES RESOURCE_LOCK mvn_update_service
  ENVIRONMENT_MODIFICATION "${MVN_NO_PROXY}")

# The About window, the update window and the download, answered from a
# second thread; the installer they start is a harmless program of the
# test's own that records that it ran.
add_executable(fake_installer support/fake_installer.cpp)
mvn_add_test(about_test SOURCES about_test.cpp ${PROJECT_SOURCE_DIR}/res/mvn_about.rc
  LIBS mvn_update mvn_updatetestsupport LANGS en zh TIMEOUT 120)
target_include_directories(about_test PRIVATE ${PROJECT_SOURCE_DIR}/res)
set_source_files_properties(${PROJECT_SOURCE_DIR}/res/mvn_about.rc PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/res/appimage.jpg;${PROJECT_SOURCE_DIR}/res/privacy_zh.txt;${PROJECT_SOURCE_DIR}/res/privacy_en.txt")
target_compile_definitions(about_test PRIVATE MVN_FAKE_INSTALLER="Z:$<TARGET_FILE:fake_installer>")
add_dependencies(about_test fake_installer)
set_tests_properties(${about_test_TESTS} PROPERTIES RESOURCE_LOCK mvn_update_service
  ENVIRONMENT_MODIFICATION "${MVN_NO_PROXY}")
