/*
 * Joins a grid walk to a spreadsheet format and lets the shared sheet code do the writing or the
 * counting. Each export has a twin that lists its files; both build the same walk, so the list
 * matches what would be written as long as the arguments and the grid copy are the same. The walks
 * are callables because the sheet code may run one twice, first to scan the text and then to write
 * it.
 */
#include "export/Save2Excel.h"

#include "export/BiffBook.h"
#include "export/ExportJob.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"
#include "export/SheetBook.h"
#include "export/XlsxBook.h"

#include <memory>

namespace {

// The book appends the suffix to the cells; WriteSheets gets the same suffix separately, to tell
// whether an empty cell writes anything.
std::unique_ptr<SheetBook> MakeBook(SheetFormat format, const QString& suffix)
{
    if (format == SheetFormat::Xlsx)
        return std::make_unique<XlsxBook>(suffix);
    return std::make_unique<BiffBook>(suffix);
}

// Has to agree with the RowLimit of the book that MakeBook picks, or the listed files would differ
// from the written ones.
qint64 RowLimit(SheetFormat format)
{
    return format == SheetFormat::Xlsx ? XlsxBook::kRows : BiffBook::kRows;
}

// Save2Excel's walk: the cells of `columns` of every row.
SheetWalk CellWalk(const GridSnapshot& grid, const QStringList& columns)
{
    QList<int> indexes;
    // A text that is not a number converts to 0 and so selects grid column 0.
    for (const QString& column : columns)
        indexes.append(column.toInt());
    // The index list is local and therefore copied into the walk, while the grid is only
    // referenced and must outlive it.
    return [&grid, indexes](const CellSink& sink) {
        GridWalk walk;
        walk.completed = WalkCells(grid, indexes, sink);
        return walk;
    };
}

// Save2Excelqq's walk: the cell at `column` of each member that passes `filter`.
SheetWalk MemberWalk(const GridSnapshot& grid, qint32 column, const MemberFilter& filter)
{
    return [&grid, column, &filter](const CellSink& sink) {
        return WalkMembers(grid, column, filter, sink);
    };
}

// Part indexes count from 0, so three parts ask PartPath for 0, 1 and 2.
QStringList Parts(const QString& path, int parts)
{
    QStringList files;
    for (int part = 0; part < parts; ++part)
        files.append(PartPath(path, part));
    return files;
}

} // namespace

ExportOutcome Save2Excel(const QString& path, qint32 lastColumn, const QStringList& columns,
                         const GridSnapshot& grid, const QString& suffix, SheetFormat format)
{
    const std::unique_ptr<SheetBook> book = MakeBook(format, suffix);
    return WriteSheets(*book, path, lastColumn, suffix, CellWalk(grid, columns));
}

ExportOutcome Save2Excelqq(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                           const QString& suffix, const MemberFilter& filter, SheetFormat format)
{
    const std::unique_ptr<SheetBook> book = MakeBook(format, suffix);
    return WriteSheets(*book, path, lastColumn, suffix, MemberWalk(grid, column, filter),
                       BadBoundMessage(path, filter.LowestText(), filter.HighestText()));
}

QStringList Save2ExcelFiles(const QString& path, qint32 lastColumn, const QStringList& columns,
                            const GridSnapshot& grid, const QString& suffix, SheetFormat format)
{
    return Parts(path, SheetParts(RowLimit(format), lastColumn, suffix, CellWalk(grid, columns)));
}

QStringList Save2ExcelqqFiles(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                              const QString& suffix, const MemberFilter& filter, SheetFormat format)
{
    // SheetParts ignores how the walk ended: a bad age bound gives no error here, just the parts
    // counted up to that row.
    return Parts(path, SheetParts(RowLimit(format), lastColumn, suffix, MemberWalk(grid, column, filter)));
}
