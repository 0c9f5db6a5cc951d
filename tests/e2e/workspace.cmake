mirrowby_add_test(test_workspace_e2e e2e/WorkspaceEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_workspace_e2e dovetrail-server)
# The program cut off in the middle of an extraction, by SIGKILL or by the user's close (run by
# test_results_journal_e2e).
add_executable(journal_probe e2e/JournalProbe.cpp)
target_link_libraries(journal_probe PRIVATE mirrowby_gui)
set_target_properties(journal_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
mirrowby_add_test(test_results_journal_e2e e2e/ResultsJournalEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_results_journal_e2e journal_probe dovetrail-server)
