#pragma once

#include "export/ExportOutcome.h"
#include "export/SheetBook.h"

#include <QString>
#include <QStringList>

class GridSnapshot;
class MemberFilter;

// The spreadsheet writers: a grid copy to one sheet, continued in "_2", "_3", ... files when the
// sheet rows of one file are used up. The files are replaced only once all are complete.
enum class SheetFormat
{
    Xls,  // bare BIFF records, GBK text, 65,536 rows a file
    Xlsx, // Office Open XML, UTF-8 text, 1,048,576 rows a file
};

// One spreadsheet export, the arguments of Save2Excel or Save2Excelqq taken once: its files are
// found by walking the copy without writing, so the user can be asked before any is replaced, and
// the same walk then writes them. It refers to the grid copy and the filter it was made with,
// which outlive it.
class SheetExport
{
public:
    // Save2Excel's: every row of the group grid copy from the title row on, the cells of
    // `columns` (decimal grid column indexes) in list order, each followed by `suffix`;
    // `lastColumn` + 1 cells to a sheet row.
    static SheetExport Cells(const QString& path, qint32 lastColumn, const QStringList& columns,
                             const GridSnapshot& grid, const QString& suffix, SheetFormat format);
    // Save2Excelqq's: the member grid copy from row 1, the cell at `column` of each member that
    // passes `filter`, followed by `suffix`; `lastColumn` + 1 cells to a sheet row.
    static SheetExport Members(const QString& path, qint32 lastColumn, qint32 column,
                               const GridSnapshot& grid, const QString& suffix, const MemberFilter& filter,
                               SheetFormat format);

    // The files Write writes, in order (at least the first).
    QStringList Files() const;
    ExportOutcome Write() const;

private:
    SheetExport(const QString& path, qint32 lastColumn, const QString& suffix, SheetFormat format,
                SheetWalk walk, QString badBoundMessage);

    QString m_path;
    qint32 m_lastColumn;
    QString m_suffix;
    SheetFormat m_format;
    SheetWalk m_walk;
    QString m_badBoundMessage;
};

// Writes SheetExport::Cells's export.
ExportOutcome Save2Excel(const QString& path, qint32 lastColumn, const QStringList& columns,
                         const GridSnapshot& grid, const QString& suffix,
                         SheetFormat format = SheetFormat::Xls);

// Writes SheetExport::Members's export.
ExportOutcome Save2Excelqq(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                           const QString& suffix, const MemberFilter& filter,
                           SheetFormat format = SheetFormat::Xls);
