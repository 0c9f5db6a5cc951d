mirrowby_add_test(test_export_e2e e2e/ExportEndToEndTest.cpp LIBS mirrowby_test_support LABELS e2e TIMEOUT 900)
add_dependencies(test_export_e2e dovetrail-server)
