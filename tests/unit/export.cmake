# What the export tests read back from written files (text lines, BIFF records, LibreOffice's CSV).
target_sources(mirrowby_test_support PRIVATE support/SpreadsheetText.cpp support/SpreadsheetText.h)
mirrowby_add_test(test_export_text unit/ExportTextTest.cpp unit/ExportTestGrids.h
    LIBS mirrowby_test_support LABELS unit)
mirrowby_add_test(test_export_sheets unit/ExportSheetTest.cpp unit/ExportTestGrids.h
    LIBS mirrowby_test_support LABELS unit TIMEOUT 600)
