mirrowby_add_test(test_app_startup gui/AppStartupTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
add_dependencies(test_app_startup mirrowby-updater)
mirrowby_add_test(test_app_login gui/AppLoginTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
