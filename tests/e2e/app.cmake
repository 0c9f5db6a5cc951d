mirrowby_add_test(test_app_e2e e2e/AppEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_app_e2e mirrowby dovetrail-server)
# The program's start and end around a worker that still waits for the service (run by test_program_end).
add_executable(program_end_probe e2e/ProgramEndProbe.cpp)
target_link_libraries(program_end_probe PRIVATE mirrowby_gui)
set_target_properties(program_end_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
mirrowby_add_test(test_program_end e2e/ProgramEndTest.cpp LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_program_end program_end_probe dovetrail-server)
