# Load on dovetrail-server: concurrent clients requesting group pages over loopback, alone or side
# by side with the trivial responder (the server's own HTTP front replaying recorded replies).
add_library(bench_group_page_load STATIC GroupPageLoad.cpp GroupPageLoad.h)
target_link_libraries(bench_group_page_load PUBLIC mirrowby_service CURL::libcurl)

add_executable(bench_server_load server_load.cpp NginxAnchor.cpp NginxAnchor.h BalancerLoad.cpp
    BalancerLoad.h)
target_link_libraries(bench_server_load PRIVATE bench_group_page_load mirrowby_workspace
    mirrowby_test_support)
target_compile_definitions(bench_server_load PRIVATE MIRROWBY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_server_load dovetrail-server bench_trivial_responder)

add_executable(bench_trivial_responder TrivialResponder.cpp)
target_link_libraries(bench_trivial_responder PRIVATE bench_group_page_load dovetrail_front)

set_target_properties(bench_server_load bench_trivial_responder PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

# dovetrail-server under attack: slow senders and readers, non-readers, idle connections from
# several addresses, an endless body and a search flood beside the normal clients.
add_executable(bench_server_abuse ServerAbuseBench.cpp ServerAttackers.cpp ServerAttackers.h)
target_link_libraries(bench_server_abuse PRIVATE bench_group_page_load mirrowby_workspace
    mirrowby_test_support)
target_compile_definitions(bench_server_abuse PRIVATE MIRROWBY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(bench_server_abuse dovetrail-server)
set_target_properties(bench_server_abuse PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
