# The search and extraction through the real workers into the workspace window, with a scripted
# in-process service or dovetrail-server on loopback: rows per second, longest UI stall, memory.
add_executable(bench_workspace_gui WorkspaceGuiBench.cpp)
target_compile_definitions(bench_workspace_gui PRIVATE MIRROWBY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
target_link_libraries(bench_workspace_gui PRIVATE mirrowby_workspace_gui mirrowby_test_support
    SQLite::SQLite3)
add_dependencies(bench_workspace_gui dovetrail-server)
set_target_properties(bench_workspace_gui PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
