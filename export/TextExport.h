#pragma once

#include "export/ExportOutcome.h"

#include <QString>

class GridSnapshot;
class MemberFilter;

// Text exports: GBK bytes, CR LF after every line, the last one too; the file is replaced only
// once it is complete.

// One line per group-grid row from row 1, empty rows too: the group number, then the name when
// `name` is ticked, then the introduction when `introduction` is, joined by "----". The
// group-number box is not consulted. `grid` holds grid columns 2 to 4.
ExportOutcome SaveGroupText(const QString& path, const GridSnapshot& grid, bool name, bool introduction);

// One line per member that passes `filter`: the QQ number followed by `suffix` ("" for numbers,
// "@" and the mail domain for mail addresses). `grid` holds grid columns 0 to 2.
ExportOutcome SaveMemberText(const QString& path, const GridSnapshot& grid, const MemberFilter& filter,
                             const QString& suffix);
