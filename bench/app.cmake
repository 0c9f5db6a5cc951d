# Start-up time of the program and the member grid at a million rows.
add_executable(bench_app_startup AppStartupBench.cpp)
target_link_libraries(bench_app_startup PRIVATE mirrowby_test_support)
add_dependencies(bench_app_startup mirrowby startup_anchor)
# Its anchor: a Qt hello-world with one Chinese label, linked to Qt Widgets alone.
add_executable(startup_anchor StartupAnchor.cpp)
target_link_libraries(startup_anchor PRIVATE mirrowby_common Qt6::Widgets)
add_executable(bench_app_string_grid AppStringGridBench.cpp)
target_link_libraries(bench_app_string_grid PRIVATE mirrowby_workspace_gui)
set_target_properties(bench_app_startup startup_anchor bench_app_string_grid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
