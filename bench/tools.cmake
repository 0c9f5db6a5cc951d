# The number-list tools against GNU coreutils as whole processes (a script; see its header).
set(MIRROWBY_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tools_lists.sh ${CMAKE_BINARY_DIR}/bench/bench_tools_lists
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The online check window against dovetrail-server answering after 20 ms.
add_executable(bench_tools_online ToolsOnlineBench.cpp)
target_compile_definitions(bench_tools_online PRIVATE MIRROWBY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
target_link_libraries(bench_tools_online PRIVATE mirrowby_tools_gui mirrowby_test_support)
add_dependencies(bench_tools_online dovetrail-server mirrowby-lists)
set_target_properties(bench_tools_online PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
