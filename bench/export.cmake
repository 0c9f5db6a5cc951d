# Exporting a million member rows through the window's button as text, .xls and .xlsx: rows per
# second, the UI thread's stall at the click, peak memory, against a plain write of the same bytes.
add_executable(bench_export ExportBench.cpp BenchProbes.h)
target_link_libraries(bench_export PRIVATE mirrowby_workspace_gui mirrowby_test_support)
set_target_properties(bench_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
