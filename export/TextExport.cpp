/*
 * Writes the two text exports, building each line in a reused buffer and passing it to the output
 * file. Both open the file first, stop at the first failed write, and reach Commit through Saved
 * only after the last row. An early return carries an error and no file name.
 */
#include "export/TextExport.h"

#include "export/CellEncoder.h"
#include "export/ExportFile.h"
#include "export/GridSnapshot.h"
#include "export/GridWalks.h"
#include "export/MemberFilter.h"

namespace {

constexpr int kGroupNumberColumn = 2;

// The outcome passed in keeps its skipped-member figures; only the file list or the error is
// filled in here.
ExportOutcome Saved(ExportFile& file, ExportOutcome outcome = {})
{
    if (file.Commit())
        outcome.files = {file.Path()};
    else
        outcome.error = file.Error();
    return outcome;
}

} // namespace

ExportOutcome SaveGroupText(const QString& path, const GridSnapshot& grid, bool name, bool introduction)
{
    ExportOutcome outcome;
    ExportFile file(path);
    if (!file.Open()) {
        outcome.error = file.Error();
        return outcome;
    }
    // The group number always, then each ticked field: the introduction is the introduction even
    // when the name is not ticked.
    QList<int> columns{kGroupNumberColumn};
    // Ticking both fields gives columns 2, 3 and 4; ticking only the introduction gives 2 and 4.
    if (name)
        columns.append(kGroupNumberColumn + 1);
    if (introduction)
        columns.append(kGroupNumberColumn + 2);
    CellEncoder gbk;
    QByteArray line;
    GridSnapshot::Reader row(grid);
    row.Next(); // the title row is not written
    while (row.Next()) {
        line.resize(0);
        for (const int column : columns) {
            // The group number is always first in the list, so a separator goes before every other
            // field and none ends the line.
            if (column != kGroupNumberColumn)
                line.append("----");
            gbk.Append(line, row.Cell(column));
        }
        line.append("\r\n");
        if (!file.Write(line)) {
            outcome.error = file.Error();
            return outcome;
        }
    }
    return Saved(file);
}

ExportOutcome SaveMemberText(const QString& path, const GridSnapshot& grid, const MemberFilter& filter,
                             const QString& suffix)
{
    ExportOutcome outcome;
    ExportFile file(path);
    if (!file.Open()) {
        outcome.error = file.Error();
        return outcome;
    }
    CellEncoder gbk;
    QByteArray tail;
    // The suffix and line end are the same for every member, so they are encoded once.
    gbk.Append(tail, suffix);
    tail.append("\r\n");
    QByteArray line;
    const GridWalk walk = WalkMembers(grid, 0, filter, [&](QAnyStringView number) {
        line.resize(0);
        gbk.Append(line, number);
        line.append(tail);
        return file.Write(line);
    });
    // Has to be tested before completed, which is false here too: the walk stopped because of the
    // filter, so the file has no write error to report.
    if (walk.badBound) {
        outcome.error = BadBoundMessage(path, filter.LowestText(), filter.HighestText());
        return outcome;
    }
    if (!walk.completed) {
        outcome.error = file.Error();
        return outcome;
    }
    outcome.skippedMembers = walk.skipped;
    outcome.firstSkippedRow = walk.firstSkippedRow;
    return Saved(file, outcome);
}
