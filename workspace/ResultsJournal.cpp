/*
 * Mirrors two grids in an SQLite file, fed from two sides. Posted changes are closures queued
 * under m_queueMutex and run by WriterLoop; pages and batches are written on the calling thread,
 * which applies the queue first so that both kinds land in order. Once the writer thread runs, the
 * connection is used under m_dbMutex, and locks are taken in the order m_dbMutex,
 * m_checkpointMutex, m_queueMutex. Epoch counters, guarded by the queue lock, decide whether a
 * page or batch still belongs. The first write error rolls back, leaves a notice and turns later
 * writes into no-ops.
 */
#include "workspace/ResultsJournal.h"

#include "workspace/JournalDatabase.h"
#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// How long the end of the program waits for posted changes to reach the disk.
constexpr int kFlushWaitMs = 5000;

// Log pages (4 KiB each) after which the writer thread copies the log into the file: SQLite's
// own mark, about two seconds of the fastest extraction. Past the second mark the writer thread
// has fallen behind and the committing thread copies it itself, so the log stays bounded.
constexpr int kLogPagesMark = 1000;
constexpr int kLogPagesHardMark = 4 * kLogPagesMark;

} // namespace

QString ResultsJournal::Notice(const QString& reason, const QString& path)
{
    return QStringLiteral("无法保存结果记录（") + reason + QStringLiteral("）：") +
           QDir::toNativeSeparators(path) +
           QStringLiteral("\n本次搜索和提取照常进行，但列表中的结果在程序关闭后不会保留，请及时导出。");
}

namespace {

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

// The main file is renamed first: when that fails, nothing has moved. Both callers close the
// database before.
std::optional<QString> ResultsJournal::MoveAside(const QString& path)
{
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral("-damaged-") + stamp +
                                         QStringLiteral(".") + info.suffix());
    // The stamp repeats within a second and QFile::rename refuses an existing target, so a number
    // is added: results-damaged-STAMP.sqlite, then results-damaged-STAMP-2.sqlite.
    for (int n = 2; QFile::exists(target); ++n)
        target =
            info.dir().filePath(QStringLiteral("%1-damaged-%2-%3.%4")
                                    .arg(info.completeBaseName(), stamp, QString::number(n), info.suffix()));
    if (!QFile::rename(path, target))
        return std::nullopt;
    // SQLite finds the log by the database's name plus -wal, and commits not yet copied into the
    // main file exist only there, so it must follow under the new name.
    for (const char* companion : {"-wal", "-shm"}) {
        const QString from = path + QLatin1StringView(companion);
        if (QFile::exists(from))
            QFile::rename(from, target + QLatin1StringView(companion));
    }
    return target;
}

QString ResultsJournal::FilePath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("results.sqlite"));
}

ResultsJournal::ResultsJournal() = default;

// m_working stays false and m_problem empty, so posts and writes return at once and TakeProblem
// gives nothing.
std::shared_ptr<ResultsJournal> ResultsJournal::Off()
{
    return std::shared_ptr<ResultsJournal>(new ResultsJournal());
}

// Two attempts at most: a damaged file is moved aside and the free path opened again. A failed
// move, a second error or an error that is not damage reaches the outer handler, which returns a
// journal with a notice and no writer thread.
std::shared_ptr<ResultsJournal> ResultsJournal::Open(const QString& path, const QString& account)
{
    std::shared_ptr<ResultsJournal> journal(new ResultsJournal());
    auto db = std::make_unique<JournalDatabase>(path, account);
    try {
        try {
            db->Open();
        } catch (const JournalError& error) {
            if (!JournalDatabase::IsDamage(error.code))
                throw;
            db->Close();
            const std::optional<QString> movedTo = MoveAside(path);
            if (!movedTo)
                throw;
            journal->m_movedAside = *movedTo;
            db->Open();
        }
    } catch (const JournalError& error) {
        journal->Fail(Notice(JournalDatabase::Reason(error.code, QString::fromUtf8(error.what())), path));
        return journal;
    }
    journal->m_checkpointer = std::make_unique<JournalCheckpointer>(path);
    journal->m_packer = std::make_unique<JournalRows::ReplyPacker>();
    journal->m_db = std::move(db);
    journal->m_working = true;
    // Started last, when the members WriterLoop uses are in place. It gets a plain pointer: a
    // shared_ptr would keep the journal alive, and the destructor that ends the thread would never
    // run.
    journal->m_writer = std::thread([raw = journal.get()] { raw->WriterLoop(); });
    return journal;
}

// WriterLoop returns only with an empty queue, so changes still posted are worked off here,
// without the time limit of Flush.
ResultsJournal::~ResultsJournal()
{
    if (m_writer.joinable()) {
        {
            std::lock_guard lock(m_queueMutex);
            // Set under the queue lock; otherwise the writer could test its condition, miss the
            // flag and sleep through the notification.
            m_ending = true;
        }
        m_queued.notify_all();
        m_writer.join();
    }
}

QString ResultsJournal::TakeProblem()
{
    std::lock_guard lock(m_problemMutex);
    if (m_problem.isEmpty() || m_problemTaken)
        return {};
    m_problemTaken = true;
    return m_problem;
}

QString ResultsJournal::TakeMovedAside()
{
    std::lock_guard lock(m_problemMutex);
    return std::exchange(m_movedAside, QString());
}

// The first reason stays and later ones are ignored. Only Open sets m_working to true, so a
// journal that failed stays off.
void ResultsJournal::Fail(const QString& why)
{
    m_working = false;
    std::lock_guard lock(m_problemMutex);
    if (m_problem.isEmpty())
        m_problem = why;
}

// Needs m_dbMutex held. Either all of `write` is kept or none: an exception rolls back, and one
// derived from std::exception ends here as a notice instead of reaching the caller.
void ResultsJournal::Write(const std::function<void(JournalDatabase&)>& write)
{
    if (!m_working || !m_db)
        return;
    try {
        // IMMEDIATE takes the write lock at the start, so a lock held elsewhere shows before the
        // change has run any statement.
        m_db->Exec("BEGIN IMMEDIATE");
        try {
            write(*m_db);
            m_db->Exec("COMMIT");
            KeepLogShort();
        } catch (...) {
            try {
                m_db->Exec("ROLLBACK");
            } catch (const JournalError&) {
                // The transaction may already be gone with the failure.
            }
            throw;
        }
    } catch (const JournalError& error) {
        Fail(Notice(JournalDatabase::Reason(error.code, QString::fromUtf8(error.what())), m_db->Path()));
    } catch (const std::exception& error) {
        Fail(Notice(QString::fromLocal8Bit(error.what()), m_db->Path()));
    }
}

// At 1200 log pages the commit only raises a flag and goes on; at 4000 it does the copying itself.
// Requests merge in the flag, so several commits past the mark may cost one checkpoint.
void ResultsJournal::KeepLogShort()
{
    const int pages = m_db->LogPages();
    if (pages >= kLogPagesHardMark) {
        // After the checkpointer's pass, if one is under way: this one copies what is left.
        std::lock_guard checkpointer(m_checkpointMutex);
        m_db->CheckpointHere();
    } else if (pages >= kLogPagesMark) {
        {
            std::lock_guard lock(m_queueMutex);
            m_checkpointWanted = true;
        }
        m_queued.notify_one();
    }
}

void ResultsJournal::Checkpoint()
{
    // The bulk of the log while the workers go on committing...
    {
        std::lock_guard checkpointer(m_checkpointMutex);
        if (!m_checkpointer || !m_checkpointer->Run())
            return;
    }
    // ...and the rest with their next commit held back: a log copied to its end starts again
    // from its beginning with that commit instead of growing on.
    std::lock_guard db(m_dbMutex);
    // Same order as in KeepLogShort: database, checkpointer, queue. Taken the other way round, the
    // two could deadlock.
    std::lock_guard checkpointer(m_checkpointMutex);
    if (m_checkpointer && m_checkpointer->Run()) {
        // Asked for by commits whose pages this copy took along.
        std::lock_guard queue(m_queueMutex);
        m_checkpointWanted = false;
    }
}

// A change posted while the journal is off is dropped uncounted, so Flush does not wait for it.
void ResultsJournal::Post(Change change)
{
    if (!m_working)
        return;
    {
        std::lock_guard lock(m_queueMutex);
        m_changes.push_back(std::move(change));
        ++m_posted;
    }
    m_queued.notify_one();
}

// m_dbMutex must cover both the swap and the write: without it two threads could each take part of
// the queue and apply the later part first.
void ResultsJournal::ApplyPosted()
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_queueMutex);
        changes.swap(m_changes);
    }
    if (changes.empty())
        return;
    // One transaction for the whole list: three queued ticks cost one commit, and a failure in one
    // undoes all three.
    Write([&](JournalDatabase& db) {
        for (const Change& change : changes)
            change(db);
    });
    {
        std::lock_guard lock(m_queueMutex);
        // Counted even when Write failed or did nothing, or Flush would wait for changes that no
        // longer exist.
        m_applied += changes.size();
    }
    m_drained.notify_all();
}

void ResultsJournal::WriterLoop()
{
    std::unique_lock queue(m_queueMutex);
    for (;;) {
        m_queued.wait(queue, [this] { return m_ending || !m_changes.empty() || m_checkpointWanted; });
        const bool ending = m_ending;
        const bool checkpoint = std::exchange(m_checkpointWanted, false);
        const bool changes = !m_changes.empty();
        // Released because ApplyPosted and Checkpoint lock the same mutex themselves.
        queue.unlock();
        // A checkpoint alone does not take the database from a worker.
        if (changes) {
            std::lock_guard db(m_dbMutex);
            ApplyPosted();
        }
        // Without the database lock: the workers go on committing meanwhile.
        if (checkpoint)
            Checkpoint();
        queue.lock();
        if (ending && m_changes.empty())
            return;
    }
}

// Waits for the changes counted at the call, not for later ones, and gives up after kFlushWaitMs
// without telling the caller.
void ResultsJournal::Flush()
{
    std::unique_lock lock(m_queueMutex);
    const quint64 posted = m_posted;
    m_drained.wait_for(lock, std::chrono::milliseconds(kFlushWaitMs),
                       [this, posted] { return m_applied >= posted || !m_working; });
}

// Counter and queue move under one lock. When NewSearch moves epoch 3 to 4, a worker under 3
// either finds 4 and drops its page, or passes the check before the change is queued, and the
// change then deletes that page. 0 means the journal is off; epochs given out start at 1.
quint64 ResultsJournal::PostNewEpoch(quint64& epoch, Change change)
{
    if (!m_working)
        return 0;
    quint64 now = 0;
    {
        std::lock_guard lock(m_queueMutex);
        now = ++epoch;
        m_changes.push_back(std::move(change));
        ++m_posted;
    }
    m_queued.notify_one();
    return now;
}

namespace {

const char kClearMembers[] = "DELETE FROM member_batches WHERE account=?1";

// The ticks must go with the pages: Read lays them over rows by number, so a leftover would mark a
// row of the next search.
void ClearGroupRows(JournalDatabase& db)
{
    for (const char* sql :
         {"DELETE FROM group_pages WHERE account=?1", "DELETE FROM group_ticks WHERE account=?1"})
        db.Run(sql, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, db.Account()); });
}

// The page that holds row `firstDropped` keeps only the rows before it.
void CutPageAt(JournalDatabase& db, int firstDropped)
{
    // Only a page that straddles the cut matches. With firstDropped 11, a page of rows 1 to 20
    // does and keeps ten rows; one of rows 1 to 10 does not, and one starting at 11 is left to the
    // caller's DELETE.
    sqlite3_stmt* s = db.Prepare("SELECT first_row, row_count, cells FROM group_pages WHERE account=?1 AND "
                                 "first_row<?2 AND first_row+row_count>?2");
    sqlite3_bind_int64(s, 1, db.Account());
    sqlite3_bind_int(s, 2, firstDropped);
    if (db.Step(s) != SQLITE_ROW) {
        db.Reset(s);
        return;
    }
    const qint64 first = JournalDatabase::IntOf(s, 0);
    GridCells::Blocks kept;
    JournalRows::Reader reader(JournalDatabase::BlobOf(s, 2), 5);
    const QStringView* cells = nullptr;
    while (first + static_cast<qint64>(kept.size()) < firstDropped && reader.Next(cells))
        kept.push_back(GridCells::PackRow(cells, 5));
    // Comes after the rows are packed: column memory that SQLite hands out ends with the reset.
    db.Reset(s);
    QByteArray bytes;
    JournalRows::Append(bytes, kept, 0, kept.size(), 0, 5);
    db.Run("UPDATE group_pages SET row_count=?3, cells=?4 WHERE account=?1 AND first_row=?2",
           [&](sqlite3_stmt* u) {
               sqlite3_bind_int64(u, 1, db.Account());
               sqlite3_bind_int64(u, 2, first);
               sqlite3_bind_int64(u, 3, static_cast<qint64>(kept.size()));
               db.BindBlob(u, 4, bytes);
           });
}

} // namespace

// Arguments are captured by value because the change runs after this call may have returned; Now()
// gives the time it is applied. Member rows stay.
quint64 ResultsJournal::NewSearch(const QString& keywords, const QString& category,
                                  const QString& subCategory, int rowCount)
{
    return PostNewEpoch(m_groupEpoch, [=](JournalDatabase& db) {
        ClearGroupRows(db);
        db.Run("UPDATE accounts SET keywords=?2, category=?3, sub_category=?4, searched=?5, saved=?5, "
               "group_rows=?6, group_count_text='', blank_tick='', fill_rows=0 WHERE id=?1",
               [&](sqlite3_stmt* s) {
                   sqlite3_bind_int64(s, 1, db.Account());
                   db.BindText(s, 2, keywords);
                   db.BindText(s, 3, category);
                   db.BindText(s, 4, subCategory);
                   sqlite3_bind_int64(s, 5, Now());
                   sqlite3_bind_int(s, 6, rowCount);
               });
    });
}

// The fill limit is cut too: fill_rows 50 with firstDropped 31 becomes 31, so pages written later
// from row 31 on show their own ticks.
quint64 ResultsJournal::KeepGroupRows(int firstDropped)
{
    return PostNewEpoch(m_groupEpoch, [=](JournalDatabase& db) {
        CutPageAt(db, firstDropped);
        for (const char* sql : {"DELETE FROM group_pages WHERE account=?1 AND first_row>=?2",
                                "DELETE FROM group_ticks WHERE account=?1 AND row>=?2",
                                "UPDATE accounts SET fill_rows=min(fill_rows, ?2) WHERE id=?1"})
            db.Run(sql, [&](sqlite3_stmt* s) {
                sqlite3_bind_int64(s, 1, db.Account());
                sqlite3_bind_int(s, 2, firstDropped);
            });
    });
}

void ResultsJournal::SetTick(int row, const QString& tick)
{
    Post([=](JournalDatabase& db) {
        db.Run("INSERT OR REPLACE INTO group_ticks(account, row, tick) VALUES(?1, ?2, ?3)",
               [&](sqlite3_stmt* s) {
                   sqlite3_bind_int64(s, 1, db.Account());
                   sqlite3_bind_int(s, 2, row);
                   db.BindText(s, 3, tick);
               });
    });
}

// Rows before `shownRows` take `tick` from now on: rows of a page that come later keep the ticks
// they were written with, and a tick set later is a record of its own again.
void ResultsJournal::FillTicks(const QString& tick, int shownRows)
{
    Post([=](JournalDatabase& db) {
        // Read prefers a single tick record to the fill, so older records below shownRows have to
        // go for the fill to show.
        db.Run("DELETE FROM group_ticks WHERE account=?1 AND row<?2", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, db.Account());
            sqlite3_bind_int(s, 2, shownRows);
        });
        db.Run("UPDATE accounts SET blank_tick=?2, fill_rows=?3 WHERE id=?1", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, db.Account());
            db.BindText(s, 2, tick);
            sqlite3_bind_int(s, 3, shownRows);
        });
    });
}

void ResultsJournal::ClearGroups()
{
    Post([=](JournalDatabase& db) {
        ClearGroupRows(db);
        db.Run("UPDATE accounts SET blank_tick='', fill_rows=0, saved=?2 WHERE id=?1", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, db.Account());
            sqlite3_bind_int64(s, 2, Now());
        });
    });
}

// `rowCount` matters only until a batch is stored; from then on Read takes the grid's end from the
// last batch.
quint64 ResultsJournal::NewExtraction(int rowCount)
{
    return PostNewEpoch(m_memberEpoch, [=](JournalDatabase& db) {
        db.Run(kClearMembers, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, db.Account()); });
        db.Run("UPDATE accounts SET member_rows=?2, extracted=?3, saved=?3 WHERE id=?1",
               [&](sqlite3_stmt* s) {
                   sqlite3_bind_int64(s, 1, db.Account());
                   sqlite3_bind_int(s, 2, rowCount);
                   sqlite3_bind_int64(s, 3, Now());
               });
    });
}

// The clearing is queued after the member epoch has moved, so a member batch that got in before is
// deleted with the rest. Row counts of 1 leave row 0 alone.
void ResultsJournal::Discard()
{
    // Both grids' epochs move on: nothing written before this may come back.
    PostNewEpoch(m_memberEpoch, [](JournalDatabase&) {});
    PostNewEpoch(m_groupEpoch, [=](JournalDatabase& db) {
        ClearGroupRows(db);
        db.Run(kClearMembers, [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, db.Account()); });
        db.Run("UPDATE accounts SET group_rows=1, member_rows=1, group_count_text='', blank_tick='', "
               "fill_rows=0, saved=?2 WHERE id=?1",
               [&](sqlite3_stmt* s) {
                   sqlite3_bind_int64(s, 1, db.Account());
                   sqlite3_bind_int64(s, 2, Now());
               });
    });
}

// Applying first matters: the NewSearch that opened this epoch may still be queued and would
// delete a page written ahead of it. `current` is a reference so that it is read under the queue
// lock.
bool ResultsJournal::ApplyPostedInEpoch(quint64 epoch, const quint64& current)
{
    ApplyPosted();
    std::lock_guard lock(m_queueMutex);
    // A change posted after ApplyPosted took its list is applied after this write, so an epoch
    // that moved on meanwhile drops these rows there.
    return epoch == current && m_working;
}

void ResultsJournal::InsertRecord(JournalDatabase& db, const char* sql, int firstRow, qint64 rows)
{
    db.Run(sql, [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, db.Account());
        sqlite3_bind_int(s, 2, firstRow);
        sqlite3_bind_int64(s, 3, rows);
        db.BindBlob(s, 4, m_scratch);
    });
}

void ResultsJournal::WriteGroupPage(quint64 epoch, int firstRow, const GridCells::Blocks& rows, int rowCount,
                                    const QString& countText)
{
    if (!m_working)
        return;
    std::lock_guard lock(m_dbMutex);
    if (!ApplyPostedInEpoch(epoch, m_groupEpoch))
        return;
    Write([&](JournalDatabase& db) {
        // resize(0) keeps the buffer for the next record, where clear() would free it.
        m_scratch.resize(0);
        JournalRows::Append(m_scratch, rows, 0, rows.size(), 0, 5);
        InsertRecord(
            db,
            "INSERT OR REPLACE INTO group_pages(account, first_row, row_count, cells) VALUES(?1, ?2, ?3, ?4)",
            firstRow, static_cast<qint64>(rows.size()));
        db.Run("UPDATE accounts SET group_rows=?2, group_count_text=?3, saved=?4 WHERE id=?1",
               [&](sqlite3_stmt* s) {
                   sqlite3_bind_int64(s, 1, db.Account());
                   sqlite3_bind_int(s, 2, rowCount);
                   db.BindText(s, 3, countText);
                   sqlite3_bind_int64(s, 4, Now());
               });
    });
}

void ResultsJournal::WriteMemberReply(quint64 epoch, int firstRow, const QString& reply)
{
    if (!m_working)
        return;
    // Counted before the lock, so nobody waits for it. It must equal the number of rows
    // ParseMemberRows gives, or Read takes the batch for damaged.
    const qint64 rows = MemberRowCount(reply);
    std::lock_guard lock(m_dbMutex);
    if (!ApplyPostedInEpoch(epoch, m_memberEpoch))
        return;
    Write([&](JournalDatabase& db) {
        if (!m_packer->Pack(reply, m_scratch))
            throw JournalError(SQLITE_NOMEM, "cannot compress a batch");
        InsertRecord(
            db,
            "INSERT OR REPLACE INTO member_batches(account, first_row, row_count, cells, reply) VALUES(?1, "
            "?2, ?3, ?4, 1)",
            firstRow, rows);
        // The time of the last change, to the minute the question shows it in: the account's row
        // is written again once a minute, not with every batch (a third of a small batch's
        // commit). The grid's row count is where the last batch ends.
        db.Run("UPDATE accounts SET saved=?2 WHERE id=?1 AND saved/60<>?2/60", [&](sqlite3_stmt* s) {
            sqlite3_bind_int64(s, 1, db.Account());
            // Integer division picks the minute: 61 stored and 119 now both give 1, so nothing is
            // written; 120 gives 2 and the row is updated.
            sqlite3_bind_int64(s, 2, Now());
        });
    });
}
