#pragma once

#include "export/ExportOutcome.h"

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

// Every row of the group grid copy from the title row on, the cells of `columns` (decimal grid
// column indexes) in list order, each followed by `suffix`; `lastColumn` + 1 cells to a sheet row.
ExportOutcome Save2Excel(const QString& path, qint32 lastColumn, const QStringList& columns,
                         const GridSnapshot& grid, const QString& suffix,
                         SheetFormat format = SheetFormat::Xls);

// The member grid copy from row 1: the cell at `column` of each member that passes `filter`,
// followed by `suffix`; `lastColumn` + 1 cells to a sheet row.
ExportOutcome Save2Excelqq(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                           const QString& suffix, const MemberFilter& filter,
                           SheetFormat format = SheetFormat::Xls);

// The files Save2Excel and Save2Excelqq would write with the same arguments, in order: found by
// walking the copy without writing, so the user can be asked before any file is replaced.
QStringList Save2ExcelFiles(const QString& path, qint32 lastColumn, const QStringList& columns,
                            const GridSnapshot& grid, const QString& suffix, SheetFormat format);
QStringList Save2ExcelqqFiles(const QString& path, qint32 lastColumn, qint32 column, const GridSnapshot& grid,
                              const QString& suffix, const MemberFilter& filter, SheetFormat format);
