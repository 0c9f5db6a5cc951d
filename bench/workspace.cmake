# Search and extraction loops with an in-process scripted service: rows per second into a compact sink.
find_package(benchmark REQUIRED)
add_executable(bench_workspace_loops ${CMAKE_CURRENT_SOURCE_DIR}/WorkspaceLoopsBench.cpp)
target_link_libraries(bench_workspace_loops PRIVATE mirrowby_core benchmark::benchmark)
set_target_properties(bench_workspace_loops PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
