# The scheme picker, the replace options and the settings dialog, driven from
# a second thread in both languages.
mvn_add_test(picker_test SOURCES picker_test.cpp LIBS mvn_ui LANGS en zh TIMEOUT 90)
mvn_add_test(options_test SOURCES options_test.cpp LIBS mvn_ui LANGS en zh TIMEOUT 90)
mvn_add_test(settings_dialog_test SOURCES settings_dialog_test.cpp LIBS mvn_ui LANGS en zh TIMEOUT 90)
