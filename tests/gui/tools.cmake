mirrowby_add_test(test_tools_windows gui/ToolsWindowsTest.cpp gui/AppFixture.h
    LIBS mirrowby_test_support PkgConfig::HTTPLIB LABELS gui)
