# The scheme windows, driven as a user would from a second thread.
mvn_add_test(scheme_edit_test SOURCES scheme_edit_test.cpp LIBS mvn_ui LANGS en zh TIMEOUT 120)
mvn_add_test(scheme_manager_test SOURCES scheme_manager_test.cpp LIBS mvn_ui LANGS en zh TIMEOUT 120)
