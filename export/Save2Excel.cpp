#include "export/Save2Excel.h"

#include "export/BiffBook.h"
#include "export/FileNames.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"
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

} // namespace

SheetExport::SheetExport(const QString& path, qint32 lastColumn, const QString& suffix, SheetFormat format,
                         SheetWalk walk, QString badBoundMessage)
    : m_path(path), m_lastColumn(lastColumn), m_suffix(suffix), m_format(format), m_walk(std::move(walk)),
      m_badBoundMessage(std::move(badBoundMessage))
{}

SheetExport SheetExport::Cells(const QString& path, qint32 lastColumn, const QStringList& columns,
                               const GridSnapshot& grid, const QString& suffix, SheetFormat format)
{
    QList<int> indexes;
    for (const QString& column : columns)
        indexes.append(column.toInt());
    SheetWalk walk = [&grid, indexes](const CellSink& sink) {
        GridWalk cells;
        cells.completed = WalkCells(grid, indexes, sink);
        return cells;
    };
    return SheetExport(path, lastColumn, suffix, format, std::move(walk), QString());
}

SheetExport SheetExport::Members(const QString& path, qint32 lastColumn, qint32 column,
                                 const GridSnapshot& grid, const QString& suffix, const MemberFilter& filter,
                                 SheetFormat format)
{
    SheetWalk walk = [&grid, column, &filter](const CellSink& sink) {
        return WalkMembers(grid, column, filter, sink);
    };
    return SheetExport(path, lastColumn, suffix, format, std::move(walk),
                       BadBoundMessage(path, filter.LowestText(), filter.HighestText()));
}

QStringList SheetExport::Files() const
{
    return PartPaths(m_path, SheetParts(RowLimit(m_format), m_lastColumn, m_suffix, m_walk));
}

ExportOutcome SheetExport::Write() const
{
    const std::unique_ptr<SheetBook> book = MakeBook(m_format, m_suffix);
    return WriteSheets(*book, m_path, m_lastColumn, m_suffix, m_walk, m_badBoundMessage);
}

ExportOutcome Save2Excel(const QString& path, qint32 lastColumn, const QStringList& columns,
                         const GridSnapshot& grid, const QString& suffix, SheetFormat format)
{
    return SheetExport::Cells(path, lastColumn, columns, grid, suffix, format).Write();
}

ExportOutcome Save2Excelqq(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                           const QString& suffix, const MemberFilter& filter, SheetFormat format)
{
    return SheetExport::Members(path, lastColumn, column, grid, suffix, filter, format).Write();
}
