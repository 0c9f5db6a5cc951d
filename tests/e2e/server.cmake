# Accounts and pages, the search and member pages, and bad input: each on both stores, so
# each file starts its own PostgreSQL cluster.
foreach(test IN ITEMS server:ServerTest server_search:ServerSearchTest server_bad_input:ServerBadInputTest)
    string(REPLACE ":" ";" parts ${test})
    list(GET parts 0 target)
    list(GET parts 1 file)
    mirrowby_add_test(test_${target}_e2e e2e/${file}.cpp e2e/ServerFixture.h
        LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
    add_dependencies(test_${target}_e2e dovetrail-server)
endforeach()
mirrowby_add_test(test_server_storage_e2e e2e/ServerStorageTest.cpp
    LIBS mirrowby_test_support SQLite::SQLite3 LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_storage_e2e dovetrail-server)
# Raw connections for the hostile-client tests and the abuse benchmark; a throw-away PostgreSQL
# cluster for the tests that run the server on each store.
target_sources(mirrowby_test_support PRIVATE support/RawConnection.cpp support/RawConnection.h
    support/PostgresCluster.cpp support/PostgresCluster.h support/EachStore.h)
mirrowby_add_test(test_server_abuse_e2e e2e/ServerAbuseTest.cpp
    LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_abuse_e2e dovetrail-server)
mirrowby_add_test(test_server_hardening_e2e e2e/ServerHardeningTest.cpp
    LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_hardening_e2e dovetrail-server)
mirrowby_add_test(test_server_front_e2e e2e/ServerFrontTest.cpp
    LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_front_e2e dovetrail-server)
mirrowby_add_test(test_server_shared_store_e2e e2e/ServerSharedStoreTest.cpp
    LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_shared_store_e2e dovetrail-server)
