#pragma once

#include "export/ExportOutcome.h"
#include "export/GridWalks.h"

#include <QAnyStringView>
#include <QString>

#include <functional>

// One kind of spreadsheet file that the export writes cell by cell: one sheet per file, and when
// a file's rows are used up the sheet continues in further files ("_2", "_3", ...). A book keeps
// every file it wrote uncommitted until Commit, so a failure leaves none of them behind.
class SheetBook
{
public:
    virtual ~SheetBook() = default;

    // Sheet rows one file can address.
    virtual qint64 RowLimit() const = 0;
    // Whether the files need to know before their first cell that a cell holds text beyond ASCII.
    virtual bool ScansText() const { return false; }
    // Whether `text`, with the book's suffix, is written as bytes beyond ASCII.
    virtual bool HasNonAscii(QAnyStringView) { return false; }
    // Starts the next file at `path`; `nonAscii` tells whether any of its cells holds such text.
    virtual bool Open(const QString& path, bool nonAscii) = 0;
    // `text` is written followed by the book's suffix.
    virtual bool WriteCell(quint32 row, quint16 column, QAnyStringView text) = 0;
    // Finishes the file that Open started.
    virtual bool Close() = 0;
    // Puts every finished file in place.
    virtual bool Commit() = 0;
    // The message for the user once a step has failed.
    virtual QString Error() const = 0;
};

// A walk that hands its cells to a sink and tells how it ended (Save2Excel's or Save2Excelqq's).
using SheetWalk = std::function<GridWalk(const CellSink& sink)>;

// The common frame of both spreadsheet writers: the cells of `walk`, each followed by `suffix`,
// go to sheet positions from (0, 0) in reading order, `lastColumn` + 1 cells to a sheet row; a
// cell whose text (with the suffix) is empty writes nothing but takes its position, so a sheet
// row holds the cells of one walked row. Further files
// are named after `path` with "_2", "_3", ... before the extension. A walk that stops on an age
// bound that is not a number ends with `badBoundMessage`.
ExportOutcome WriteSheets(SheetBook& book, const QString& path, qint32 lastColumn, const QString& suffix,
                          const SheetWalk& walk, const QString& badBoundMessage = QString());

// The number of files WriteSheets would write for `walk` (at least one), found without writing.
int SheetParts(qint64 rowLimit, qint32 lastColumn, const QString& suffix, const SheetWalk& walk);
