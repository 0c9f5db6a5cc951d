mirrowby_add_test(test_tools_line_list unit/ToolsLineListTest.cpp LABELS unit)
mirrowby_add_test(test_tools_lists unit/ToolsListsTest.cpp LABELS unit)
mirrowby_add_test(test_tools_online_check unit/ToolsOnlineCheckTest.cpp LIBS PkgConfig::HTTPLIB LABELS unit)
