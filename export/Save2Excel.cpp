#include "export/Save2Excel.h"

#include "export/BiffBook.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"
#include "export/SheetBook.h"
#include "export/XlsxBook.h"

#include <memory>

namespace {

std::unique_ptr<SheetBook> MakeBook(SheetFormat format, const QString& suffix)
{
    if (format == SheetFormat::Xlsx)
        return std::make_unique<XlsxBook>(suffix);
    return std::make_unique<BiffBook>(suffix);
}

} // namespace

ExportOutcome Save2Excel(const QString& path, qint32 lastColumn, const QStringList& columns,
                         const GridSnapshot& grid, const QString& suffix, SheetFormat format)
{
    QList<int> indexes;
    for (const QString& column : columns)
        indexes.append(column.toInt());
    const std::unique_ptr<SheetBook> book = MakeBook(format, suffix);
    return WriteSheets(*book, path, lastColumn, suffix, [&](const CellSink& sink) {
        GridWalk walk;
        walk.completed = WalkCells(grid, indexes, sink);
        return walk;
    });
}

ExportOutcome Save2Excelqq(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                           const QString& suffix, const MemberFilter& filter, SheetFormat format)
{
    const std::unique_ptr<SheetBook> book = MakeBook(format, suffix);
    return WriteSheets(
        *book, path, lastColumn, suffix,
        [&](const CellSink& sink) { return WalkMembers(grid, column, filter, sink); },
        BadBoundMessage(path, filter.LowestText(), filter.HighestText()));
}
