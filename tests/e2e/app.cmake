mirrowby_add_test(test_app_e2e e2e/AppEndToEndTest.cpp e2e/ServerProcess.cpp e2e/ServerProcess.h
    LIBS mirrowby_test_support LABELS e2e TIMEOUT 600)
target_include_directories(test_app_e2e PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
add_dependencies(test_app_e2e mirrowby dovetrail-server)
