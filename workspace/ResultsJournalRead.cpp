// The results journal's reading half: what it holds, and its rows for the grids.

#include "workspace/ResultsJournal.h"

#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <map>

namespace {

// Rows of one grid that a journal may bring back. A grid row costs some tens of bytes in memory,
// so this is more than a desktop holds; a larger number read from the file marks it as damaged
// before anything is allocated for it.
constexpr qint64 kMaxRows = 20'000'000;

} // namespace

bool ResultsJournal::Reading(const Change& body)
{
    if (!m_working)
        return false;
    bool read = false;
    const bool working = OpenOrReplace([&] {
        try {
            m_queue->Write([&](Connection& db) { body(db); });
            read = true;
        } catch (const DatabaseError&) {
            throw;
        } catch (const std::exception& error) {
            // Bytes that do not read back as written, however they fail.
            throw DatabaseError(error.what(), SQLITE_CORRUPT);
        }
    });
    return working && read;
}

std::optional<JournalSummary> ResultsJournal::Summary()
{
    JournalSummary summary;
    const bool read = Reading([&](Connection& db) {
        Statement& s =
            db.Kept("SELECT (SELECT coalesce(sum(row_count), 0) FROM group_pages WHERE account=?1), "
                    "(SELECT coalesce(sum(row_count), 0) FROM member_batches WHERE account=?1), "
                    "saved FROM accounts WHERE id=?1");
        if (s.Bind(1, m_account).Step()) {
            summary.groups = static_cast<int>(s.Int(0));
            summary.members = s.Int(1);
            summary.saved = QDateTime::fromSecsSinceEpoch(s.Int(2));
        }
    });
    if (!read || (summary.groups == 0 && summary.members == 0))
        return std::nullopt;
    return summary;
}

namespace {

[[noreturn]] void Damaged(const char* what)
{
    throw DatabaseError(what, SQLITE_CORRUPT);
}

// Row `row` of a grid as an index into its rows, checked against the bound.
size_t RowIndex(qint64 row)
{
    // Row 1 becomes index 0, since row 0 is not stored. The bound itself is refused, so an index
    // stays below kMaxRows - 1. Some callers drop the result and want only the check.
    if (row < 1 || row >= kMaxRows)
        Damaged("a row number out of range");
    return static_cast<size_t>(row - 1);
}

// Grows the vector as far as the row needs, leaving empty blocks in a gap: a first page starting
// at row 21 leaves indexes 0 to 19 without content.
void Place(GridCells::Blocks& rows, size_t index, GridCells::Block&& row)
{
    if (index >= rows.size())
        rows.resize(index + 1);
    rows[index] = std::move(row);
}

// The group rows, with the ticks set since their page was written and those of "全选" and "反选".
void ReadGroups(CommitQueue::Connection& db, qint64 account, qint64 fillRows, JournalContents& contents)
{
    std::map<qint64, QString> ticks;
    Statement& t = db.Kept("SELECT row, tick FROM group_ticks WHERE account=?1");
    t.Bind(1, account);
    while (t.Step())
        ticks.emplace(t.Int(0), t.Text(1));

    Statement& s =
        db.Kept("SELECT first_row, row_count, cells FROM group_pages WHERE account=?1 ORDER BY first_row");
    s.Bind(1, account);
    while (s.Step()) {
        const qint64 first = s.Int(0);
        const qint64 count = s.Int(1);
        if (count < 0 || count > kMaxRows)
            Damaged("a page size out of range");
        RowIndex(first);
        RowIndex(first + count);
        const QByteArray cells = s.Blob(2);
        JournalRows::Reader reader(cells, 5);
        const QStringView* row = nullptr;
        for (qint64 r = first; r < first + count; ++r) {
            if (!reader.Next(row))
                Damaged("a damaged group page");
            QStringView tick = row[0];
            const auto changed = ticks.find(r);
            if (changed != ticks.end())
                tick = changed->second;
            else if (r < fillRows)
                tick = contents.blankTick;
            const QStringView rowCells[] = {tick, row[1], row[2], row[3], row[4]};
            Place(contents.groups, RowIndex(r), GridCells::PackRow(rowCells, 5));
        }
        if (!reader.AtEnd())
            Damaged("a damaged group page");
    }
}

// The member rows, each batch read again from its reply; where the last batch ends, 0 for none.
qint64 ReadMembers(CommitQueue::Connection& db, qint64 account, GridCells::Blocks& members)
{
    // Room for every member row at once, so that a million rows are not moved as the vector grows.
    Statement& end =
        db.Kept("SELECT coalesce(max(first_row + row_count), 0) FROM member_batches WHERE account=?1");
    const qint64 rowsEnd = end.Bind(1, account).Step() ? end.Int(0) : 0;
    end.Reset();
    if (rowsEnd != 0)
        members.reserve(RowIndex(rowsEnd));

    Statement& s = db.Kept(
        "SELECT first_row, row_count, cells, reply FROM member_batches WHERE account=?1 ORDER BY first_row");
    s.Bind(1, account);
    while (s.Step()) {
        const qint64 first = s.Int(0);
        const qint64 count = s.Int(1);
        if (count < 0 || count > kMaxRows)
            Damaged("a batch size out of range");
        const size_t index = RowIndex(first);
        RowIndex(first + count);
        // Every batch is kept as the reply it was read from.
        const std::optional<QString> reply =
            s.Int(3) == 1 ? JournalRows::UnpackReply(s.Blob(2)) : std::nullopt;
        std::optional<GridCells::Blocks> rows = reply ? ParseMemberRows(*reply) : std::nullopt;
        if (!rows || static_cast<qint64>(rows->size()) != count)
            Damaged("a damaged member batch");
        if (members.size() < index + static_cast<size_t>(count))
            members.resize(index + static_cast<size_t>(count));
        std::move(rows->begin(), rows->end(), members.begin() + static_cast<std::ptrdiff_t>(index));
    }
    return rowsEnd;
}

} // namespace

std::optional<JournalContents> ResultsJournal::Read()
{
    JournalContents contents;
    qint64 memberRowsEnd = 0;
    const bool read = Reading([&](Connection& db) {
        Statement& s = db.Kept("SELECT group_rows, blank_tick, group_count_text, member_rows, fill_rows FROM "
                               "accounts WHERE id=?1");
        qint64 fillRows = 0;
        if (s.Bind(1, m_account).Step()) {
            const qint64 groupRows = s.Int(0);
            const qint64 memberRows = s.Int(3);
            if (groupRows < 1 || groupRows > kMaxRows || memberRows < 1 || memberRows > kMaxRows)
                Damaged("a row count out of range");
            contents.groupRowCount = static_cast<int>(groupRows);
            contents.blankTick = s.Text(1);
            contents.groupCountText = s.Text(2);
            contents.memberRowCount = static_cast<int>(memberRows);
            fillRows = s.Int(4);
        }
        s.Reset();
        ReadGroups(db, m_account, fillRows, contents);
        memberRowsEnd = ReadMembers(db, m_account, contents.members);
    });
    if (!read)
        return std::nullopt;
    contents.groupRowCount = std::max(contents.groupRowCount, static_cast<int>(contents.groups.size()) + 1);
    // The member grid ends where its last batch does; without one, it has the row count the
    // extraction started with.
    if (memberRowsEnd != 0)
        contents.memberRowCount = static_cast<int>(memberRowsEnd);
    return contents;
}
