# Search and extraction loops with an in-process scripted service: rows per second into a compact sink.
find_package(benchmark REQUIRED)
add_executable(bench_workspace_loops ${CMAKE_CURRENT_SOURCE_DIR}/WorkspaceLoopsBench.cpp)
target_link_libraries(bench_workspace_loops PRIVATE mirrowby_workspace benchmark::benchmark)
set_target_properties(bench_workspace_loops PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
# The INI reader on category files of 10,000 and 40,000 entries against reading and splitting the same bytes.
add_executable(bench_workspace_ini ${CMAKE_CURRENT_SOURCE_DIR}/IniReaderBench.cpp)
target_link_libraries(bench_workspace_ini PRIVATE mirrowby_service)
set_target_properties(bench_workspace_ini PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
