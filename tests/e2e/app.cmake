mirrowby_add_test(test_app_e2e e2e/AppEndToEndTest.cpp
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
add_dependencies(test_app_e2e mirrowby dovetrail-server)
