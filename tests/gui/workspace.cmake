mirrowby_add_test(test_workspace_job gui/WorkspaceJobTest.cpp gui/AppFixture.h LIBS mirrowby_test_support LABELS gui)
