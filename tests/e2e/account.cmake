mirrowby_add_test(test_account_e2e e2e/AccountEndToEndTest.cpp e2e/ServerClient.cpp e2e/ServerProcess.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_account_e2e dovetrail-server)
