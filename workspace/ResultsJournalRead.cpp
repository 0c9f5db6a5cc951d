// The results journal's reading half: what it holds, and its rows for the grids.

#include "workspace/ResultsJournal.h"

#include "workspace/JournalDatabase.h"
#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <sqlite3.h>

#include <map>

namespace {

// Rows of one grid that a journal may bring back. A grid row costs some tens of bytes in memory,
// so this is more than a desktop holds; a larger number read from the file marks it as damaged
// before anything is allocated for it.
constexpr qint64 kMaxRows = 20'000'000;

} // namespace

// `body` reports bad content by throwing. The database lock is held to the end, so workers wait
// while a grid is read, and the single transaction lets several SELECTs see one state of the file.
template <typename Body> bool ResultsJournal::Reading(Body body)
{
    if (!m_working)
        return false;
    std::lock_guard lock(m_dbMutex);
    ApplyPosted();
    // Applying the queue may itself have failed and turned the journal off.
    if (!m_working)
        return false;
    try {
        m_db->Exec("BEGIN");
        body(*m_db);
        m_db->Exec("COMMIT");
        return true;
    } catch (const std::exception& error) {
        try {
            m_db->Exec("ROLLBACK");
        } catch (const JournalError&) {
        }
        const auto* journalError = dynamic_cast<const JournalError*>(&error);
        // An exception other than JournalError has no code of its own and is handled as
        // corruption.
        const int code = journalError ? journalError->code : SQLITE_CORRUPT;
        // Other errors, such as a failed read, turn the journal off and leave the file where it
        // is.
        if (!JournalDatabase::IsDamage(code)) {
            Fail(Notice(JournalDatabase::Reason(code, QString::fromUtf8(error.what())), m_db->Path()));
            return false;
        }
    }
    // Damaged: the file goes aside and a new one takes its place.
    const QString path = m_db->Path();
    m_db->Close();
    {
        // The writer thread may be inside Run without the database lock, so the old checkpointer
        // is replaced only under its own mutex, and before the file it worked on is renamed.
        std::lock_guard checkpointer(m_checkpointMutex);
        m_checkpointer = std::make_unique<JournalCheckpointer>(path);
    }
    try {
        const std::optional<QString> movedTo = MoveAside(path);
        if (!movedTo)
            throw JournalError(SQLITE_CORRUPT, "cannot move the damaged file");
        {
            std::lock_guard problem(m_problemMutex);
            m_movedAside = *movedTo;
        }
        // After this the journal works on with an empty file; the caller still gets false, as
        // there is nothing to read from it.
        m_db->Open();
    } catch (const JournalError& error) {
        Fail(Notice(JournalDatabase::Reason(error.code, QString::fromUtf8(error.what())), path));
    }
    return false;
}

// Adds up the stored row counts without unpacking a single page or batch. coalesce turns the NULL
// that sum gives for no rows into 0, and an account without a row leaves both counts at 0, which
// ends as nothing.
std::optional<JournalSummary> ResultsJournal::Summary()
{
    JournalSummary summary;
    const bool read = Reading([&](JournalDatabase& db) {
        sqlite3_stmt* s =
            db.Prepare("SELECT (SELECT coalesce(sum(row_count), 0) FROM group_pages WHERE account=?1), "
                       "(SELECT coalesce(sum(row_count), 0) FROM member_batches WHERE account=?1), "
                       "saved FROM accounts WHERE id=?1");
        sqlite3_bind_int64(s, 1, db.Account());
        if (db.Step(s) == SQLITE_ROW) {
            summary.groups = sqlite3_column_int(s, 0);
            summary.members = sqlite3_column_int64(s, 1);
            summary.saved = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(s, 2));
        }
        sqlite3_reset(s);
    });
    if (!read || (summary.groups == 0 && summary.members == 0))
        return std::nullopt;
    return summary;
}

namespace {

// Thrown inside a Reading body, this carries the same code as corruption that SQLite finds itself,
// so both take the same path there.
[[noreturn]] void Damaged(const char* what)
{
    throw JournalError(SQLITE_CORRUPT, what);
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

} // namespace

std::optional<JournalContents> ResultsJournal::Read()
{
    JournalContents contents;
    // One past the batch's last row, which together with row 0 is also the grid's row count: a
    // last batch of 50 rows from row 101 gives 151.
    std::optional<qint64> memberRowsEnd; // where the last member batch ends
    const bool read = Reading([&](JournalDatabase& db) {
        sqlite3_stmt* s = db.Prepare("SELECT group_rows, blank_tick, group_count_text, member_rows, "
                                     "fill_rows FROM accounts WHERE id=?1");
        sqlite3_bind_int64(s, 1, db.Account());
        qint64 fillRows = 0;
        if (db.Step(s) == SQLITE_ROW) {
            const qint64 groupRows = sqlite3_column_int64(s, 0);
            const qint64 memberRows = sqlite3_column_int64(s, 3);
            // Checked as 64-bit numbers, before the casts to int below could cut them.
            if (groupRows < 1 || groupRows > kMaxRows || memberRows < 1 || memberRows > kMaxRows)
                Damaged("a row count out of range");
            contents.groupRowCount = static_cast<int>(groupRows);
            contents.blankTick = JournalDatabase::TextOf(s, 1);
            contents.groupCountText = JournalDatabase::TextOf(s, 2);
            contents.memberRowCount = static_cast<int>(memberRows);
            fillRows = sqlite3_column_int64(s, 4);
        }
        sqlite3_reset(s);

        // Ticks set since their page was written.
        std::map<qint64, QString> ticks;
        s = db.Prepare("SELECT row, tick FROM group_ticks WHERE account=?1");
        sqlite3_bind_int64(s, 1, db.Account());
        while (db.Step(s) == SQLITE_ROW)
            ticks.emplace(sqlite3_column_int64(s, 0), JournalDatabase::TextOf(s, 1));
        sqlite3_reset(s);

        s = db.Prepare(
            "SELECT first_row, row_count, cells FROM group_pages WHERE account=?1 ORDER BY first_row");
        sqlite3_bind_int64(s, 1, db.Account());
        while (db.Step(s) == SQLITE_ROW) {
            const qint64 first = sqlite3_column_int64(s, 0);
            const qint64 count = sqlite3_column_int64(s, 1);
            if (count < 0 || count > kMaxRows)
                Damaged("a page size out of range");
            // `first` is checked before the sum: with `count` bounded above, first + count can
            // then not overflow.
            RowIndex(first);
            RowIndex(first + count);
            JournalRows::Reader reader(JournalDatabase::BlobOf(s, 2), 5);
            const QStringView* cells = nullptr;
            for (qint64 row = first; row < first + count; ++row) {
                if (!reader.Next(cells))
                    Damaged("a damaged group page");
                // Three sources in order: a single tick record, the fill for rows below fillRows,
                // the page's own cell. With fillRows 31, row 10 with a record shows that, row 11
                // without one shows blankTick, and row 31 keeps what the page holds.
                QStringView tick = cells[0];
                const auto changed = ticks.find(row);
                if (changed != ticks.end())
                    tick = changed->second;
                else if (row < fillRows)
                    tick = contents.blankTick;
                const QStringView rowCells[] = {tick, cells[1], cells[2], cells[3], cells[4]};
                Place(contents.groups, RowIndex(row), GridCells::PackRow(rowCells, 5));
            }
            // Cells left over after `count` rows mean that the page and its row_count disagree.
            if (!reader.AtEnd())
                Damaged("a damaged group page");
        }
        sqlite3_reset(s);

        // Where the last batch ends, if there is one: room for every member row at once, so that a
        // million rows are not moved as the vector grows.
        s = db.Prepare("SELECT max(first_row + row_count) FROM member_batches WHERE account=?1");
        sqlite3_bind_int64(s, 1, db.Account());
        // max over no rows still returns one row, holding NULL; without the type check it would
        // read as 0 and RowIndex would call the file damaged.
        if (db.Step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL) {
            memberRowsEnd = sqlite3_column_int64(s, 0);
            contents.members.reserve(RowIndex(*memberRowsEnd));
        }
        sqlite3_reset(s);

        s = db.Prepare("SELECT first_row, row_count, cells, reply FROM member_batches WHERE account=?1 ORDER "
                       "BY first_row");
        sqlite3_bind_int64(s, 1, db.Account());
        while (db.Step(s) == SQLITE_ROW) {
            const qint64 first = sqlite3_column_int64(s, 0);
            const qint64 count = sqlite3_column_int64(s, 1);
            if (count < 0 || count > kMaxRows)
                Damaged("a batch size out of range");
            const size_t index = RowIndex(first);
            RowIndex(first + count);
            // Grows only, so a batch that ends earlier than one already read does not cut rows
            // off.
            if (contents.members.size() < index + static_cast<size_t>(count))
                contents.members.resize(index + static_cast<size_t>(count));
            // Taken after the resize, which may move the vector and leave an older iterator
            // dangling.
            const auto at = contents.members.begin() + static_cast<std::ptrdiff_t>(index);
            if (sqlite3_column_int(s, 3) != 0) {
                // The reply the batch was read from: read again the same way.
                const std::optional<QString> reply = JournalRows::UnpackReply(JournalDatabase::BlobOf(s, 2));
                std::optional<GridCells::Blocks> rows = reply ? ParseMemberRows(*reply) : std::nullopt;
                // The count must match before the move below: the room from `at` on was made for
                // `count` rows, and more would run past the end.
                if (!rows || static_cast<qint64>(rows->size()) != count)
                    Damaged("a damaged member batch");
                std::move(rows->begin(), rows->end(), at);
                continue;
            }
            // Batches without the reply flag hold packed rows of four cells, read one by one like
            // group pages.
            JournalRows::Reader reader(JournalDatabase::BlobOf(s, 2), 4);
            const QStringView* cells = nullptr;
            for (qint64 i = 0; i < count; ++i) {
                if (!reader.Next(cells))
                    Damaged("a damaged member batch");
                at[i] = GridCells::PackRow(cells, 4);
            }
            if (!reader.AtEnd())
                Damaged("a damaged member batch");
        }
        sqlite3_reset(s);
    });
    // What the body had filled in before it failed is dropped whole, so a half-read grid is not
    // handed out.
    if (!read)
        return std::nullopt;
    // Row 0 comes on top of the stored rows: 40 group rows need a count of at least 41. A larger
    // stored count is kept.
    contents.groupRowCount = std::max(contents.groupRowCount, static_cast<int>(contents.groups.size()) + 1);
    // The member grid ends where its last batch does; without one, it has the row count the
    // extraction started with.
    if (memberRowsEnd)
        contents.memberRowCount = static_cast<int>(*memberRowsEnd);
    return contents;
}
