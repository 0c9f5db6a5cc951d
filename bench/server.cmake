# Load on dovetrail-server: concurrent clients requesting group pages over loopback.
add_executable(bench_server_load server_load.cpp)
target_link_libraries(bench_server_load PRIVATE mirrowby_test_support CURL::libcurl)
target_compile_definitions(bench_server_load PRIVATE MIRROWBY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_server_load dovetrail-server)
set_target_properties(bench_server_load PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
