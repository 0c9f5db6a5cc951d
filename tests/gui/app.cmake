mirrowby_add_test(test_app_startup gui/AppStartupTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
add_dependencies(test_app_startup mirrowby-updater)
mirrowby_add_test(test_app_login gui/AppLoginTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
mirrowby_add_test(test_app_workspace gui/AppWorkspaceTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
mirrowby_add_test(test_app_string_grid gui/AppStringGridTest.cpp LIBS mirrowby_gui LABELS gui)
# Not a test: renders windows to PNG files for review (app_screenshots.sh runs it under Xvfb).
add_executable(app_screenshots gui/AppScreenshots.cpp gui/AppFixture.h)
target_link_libraries(app_screenshots PRIVATE mirrowby_test_support)
set_target_properties(app_screenshots PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
