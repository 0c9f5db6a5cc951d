/*
 * Hands cells of a grid copy to a caller's sink, row by row: one column of the members that pass a
 * filter, or a list of columns for every row. A sink that returns false ends either walk at once,
 * and the result then tells the caller that the walk was cut short.
 */
#include "export/GridWalks.h"

#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"

namespace {

constexpr int kSexColumn = 1;
constexpr int kAgeColumn = 2;

} // namespace

GridWalk WalkMembers(const GridSnapshot& grid, int column, const MemberFilter& filter, const CellSink& sink)
{
    GridWalk walk;
    GridSnapshot::Reader row(grid);
    // Consumes the title row; a grid without even that row counts as a completed walk.
    if (!row.Next()) {
        walk.completed = true;
        return walk;
    }
    while (row.Next()) {
        const QAnyStringView cell = row.Cell(column);
        if (cell.isEmpty())
            continue;
        switch (filter.Test(row.Cell(kSexColumn), row.Cell(kAgeColumn))) {
        case MemberFilter::Verdict::Fail:
            break;
        case MemberFilter::Verdict::Pass:
            if (!sink(cell))
                return walk;
            break;
        case MemberFilter::Verdict::BadAge:
            // The count is still 0 only at the first bad age, so later ones leave the recorded row
            // alone.
            if (walk.skipped++ == 0)
                walk.firstSkippedRow = row.Row();
            break;
        case MemberFilter::Verdict::BadBound:
            walk.badBound = true;
            return walk;
        }
    }
    walk.completed = true;
    return walk;
}

bool WalkCells(const GridSnapshot& grid, const QList<int>& columns, const CellSink& sink)
{
    GridSnapshot::Reader row(grid);
    while (row.Next()) {
        for (const int column : columns) {
            if (!sink(row.Cell(column)))
                return false;
        }
    }
    return true;
}
