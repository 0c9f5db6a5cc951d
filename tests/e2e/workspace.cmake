mirrowby_add_test(test_workspace_e2e e2e/WorkspaceEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_workspace_e2e dovetrail-server)
