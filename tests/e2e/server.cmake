mirrowby_add_test(test_server_e2e e2e/ServerTest.cpp
    LIBS mirrowby_test_support LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_e2e dovetrail-server)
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
