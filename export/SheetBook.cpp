#include "export/SheetBook.h"

#include "export/FileNames.h"

#include <algorithm>
#include <vector>

namespace {

// The position of the next cell, moving in reading order and on to the next file when a file's
// rows are used up.
class SheetCursor
{
public:
    SheetCursor(qint32 lastColumn, qint64 rowLimit) : m_lastColumn(lastColumn), m_rowLimit(rowLimit) {}

    // Moves on to the next file when the current one is full; whether it did.
    bool StartsNewFile()
    {
        if (m_row < m_rowLimit)
            return false;
        m_row = 0;
        ++m_part;
        return true;
    }
    void Advance()
    {
        if (m_column == m_lastColumn) {
            ++m_row;
            m_column = 0;
        } else {
            ++m_column;
        }
    }
    int Part() const { return m_part; }
    quint32 Row() const { return quint32(m_row); }
    quint16 Column() const { return m_column; }

private:
    qint32 m_lastColumn;
    qint64 m_rowLimit;
    int m_part = 0;
    qint64 m_row = 0;
    quint16 m_column = 0;
};

} // namespace

int SheetParts(qint64 rowLimit, qint32 lastColumn, const QString& suffix, const SheetWalk& walk)
{
    SheetCursor cursor(lastColumn, rowLimit);
    int parts = 1;
    walk([&](QAnyStringView text) {
        cursor.StartsNewFile();
        if (!(text.isEmpty() && suffix.isEmpty()))
            parts = cursor.Part() + 1;
        cursor.Advance();
        return true;
    });
    return parts;
}

ExportOutcome WriteSheets(SheetBook& book, const QString& path, qint32 lastColumn, const QString& suffix,
                          const SheetWalk& walk, const QString& badBoundMessage)
{
    ExportOutcome outcome;
    const bool bare = suffix.isEmpty();
    // Which files hold text beyond ASCII, known before their first record.
    std::vector<bool> nonAscii{false};
    if (book.ScansText()) {
        SheetCursor cursor(lastColumn, book.RowLimit());
        const GridWalk scan = walk([&](QAnyStringView text) {
            cursor.StartsNewFile();
            if (!(text.isEmpty() && bare)) {
                nonAscii.resize(std::max(nonAscii.size(), size_t(cursor.Part()) + 1), false);
                if (!nonAscii.back() && book.HasNonAscii(text))
                    nonAscii.back() = true;
            }
            cursor.Advance();
            return true;
        });
        if (scan.badBound) {
            outcome.error = badBoundMessage;
            return outcome;
        }
    }
    const auto holdsNonAscii = [&](int part) {
        return size_t(part) < nonAscii.size() && nonAscii[size_t(part)];
    };

    if (!book.Open(path, holdsNonAscii(0))) {
        outcome.error = book.Error();
        return outcome;
    }
    outcome.files = {path};
    SheetCursor cursor(lastColumn, book.RowLimit());
    int openPart = 0;
    const GridWalk written = walk([&](QAnyStringView text) {
        cursor.StartsNewFile();
        // An empty cell writes nothing but keeps its place, so that each sheet row holds the
        // cells of one grid row. A file is begun only for a cell it holds: empty rows at the end
        // of the grid start none.
        if (!(text.isEmpty() && bare)) {
            while (openPart < cursor.Part()) {
                const QString next = PartPath(path, ++openPart);
                if (!book.Close() || !book.Open(next, holdsNonAscii(openPart)))
                    return false;
                outcome.files.append(next);
            }
            if (!book.WriteCell(cursor.Row(), cursor.Column(), text))
                return false;
        }
        cursor.Advance();
        return true;
    });
    if (written.badBound) {
        outcome = {};
        outcome.error = badBoundMessage;
        return outcome;
    }
    if (!written.completed || !book.Close() || !book.Commit()) {
        outcome = {};
        outcome.error = book.Error();
        return outcome;
    }
    outcome.skippedMembers = written.skipped;
    outcome.firstSkippedRow = written.firstSkippedRow;
    return outcome;
}
