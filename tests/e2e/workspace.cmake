mirrowby_add_test(test_workspace_e2e e2e/WorkspaceEndToEndTest.cpp e2e/ServerProcess.cpp e2e/ServerProcess.h
    e2e/ServerClient.cpp e2e/ServerClient.h LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
target_include_directories(test_workspace_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
add_dependencies(test_workspace_e2e dovetrail-server)
