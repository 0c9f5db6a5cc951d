#pragma once

#include <QString>

#include <optional>

struct ExportJob;

// Why `job` has nothing to write, or nothing when it has: no data row of the group grid holds a
// group (before a search, after "清空群列表"), a spreadsheet of groups with no field ticked, or no
// member that passes the filter. Such an export would write a file of empty lines, an empty file
// or an empty sheet and call it a success. A job whose filter itself is bad is left to the export,
// which says so. Looks only as far as the first row that is exported.
std::optional<QString> NothingToExport(const ExportJob& job);
