mirrowby_add_test(test_workspace_job gui/WorkspaceJobTest.cpp gui/WorkspaceJobFixture.h gui/AppFixture.h
    LIBS mirrowby_test_support LABELS gui)
mirrowby_add_test(test_workspace_race gui/WorkspaceRaceTest.cpp gui/WorkspaceJobFixture.h gui/AppFixture.h
    LIBS mirrowby_test_support LABELS gui)
