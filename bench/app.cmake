# Start-up time of the program and the member grid at a million rows.
add_executable(bench_app_startup AppStartupBench.cpp)
target_link_libraries(bench_app_startup PRIVATE mirrowby_test_support)
add_dependencies(bench_app_startup mirrowby)
add_executable(bench_app_string_grid AppStringGridBench.cpp)
target_link_libraries(bench_app_string_grid PRIVATE mirrowby_gui)
set_target_properties(bench_app_startup bench_app_string_grid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
