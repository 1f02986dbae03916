# The update feature against a loopback server run by the test itself; no
# test reaches beyond 127.0.0.1. The tests of one language at a time: they
# share the ServiceURL value of the prefix and the installer beside the
# programs.
add_library(mvn_updatetestsupport STATIC support/TestHttpServer.cpp support/UpdateTestSupport.cpp)
target_include_directories(mvn_updatetestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(mvn_updatetestsupport PUBLIC mvn_base ws2_32 advapi32)
mvn_add_test(version_check_test SOURCES version_check_test.cpp LIBS mvn_update mvn_updatetestsupport
  LANGS en zh TIMEOUT 90)
set_tests_properties(version_check_test.en version_check_test.zh PROPERTIES RESOURCE_LOCK mvn_update_service)
