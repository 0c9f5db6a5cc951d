mirrowby_add_test(test_account_e2e e2e/AccountEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_account_e2e dovetrail-server)
