mirrowby_add_test(test_export_window gui/ExportWindowTest.cpp gui/AppFixture.h LIBS mirrowby_test_support
    LABELS gui TIMEOUT 600)
