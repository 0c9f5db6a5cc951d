mirrowby_add_test(test_server_e2e e2e/ServerTest.cpp e2e/ServerClient.cpp e2e/ServerClient.h
    e2e/ServerProcess.cpp e2e/ServerProcess.h
    LIBS PkgConfig::HTTPLIB LABELS e2e server TIMEOUT 600)
add_dependencies(test_server_e2e dovetrail-server)
