mirrowby_add_test(test_tools_online_e2e e2e/ToolsOnlineEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_tools_online_e2e dovetrail-server mirrowby-lists)
mirrowby_add_test(test_tools_cli_e2e e2e/ToolsCliEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_tools_cli_e2e mirrowby-lists)
