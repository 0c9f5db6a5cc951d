#include "workspace/ResultsJournal.h"

#include "service/Logging.h"
#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <future>

namespace {

// How long the end of the program waits for posted changes to reach the disk.
constexpr int kFlushWaitMs = 5000;

qint64 Now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

ResultsJournal::ResultsJournal() = default;

ResultsJournal::~ResultsJournal() = default;

// m_working stays false and m_problem empty, so posts and writes return at once and TakeProblem
// gives nothing.
std::shared_ptr<ResultsJournal> ResultsJournal::Off()
{
    return std::shared_ptr<ResultsJournal>(new ResultsJournal());
}

std::shared_ptr<ResultsJournal> ResultsJournal::Open(const QString& path, const QString& account)
{
    std::shared_ptr<ResultsJournal> journal(new ResultsJournal());
    journal->m_path = path;
    journal->m_accountName = account;
    journal->OpenOrReplace([raw = journal.get()] { raw->OpenFile(); });
    return journal;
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

void ResultsJournal::Fail(const QString& why, const char* detail)
{
    m_working = false;
    std::lock_guard lock(m_problemMutex);
    if (!m_problem.isEmpty())
        return;
    qCWarning(lcJournal) << "the results journal" << m_path << "is not kept from now on:" << detail;
    m_problem = why;
}

void ResultsJournal::Failed(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        Fail(Notice(Reason(e.Code(), QString::fromUtf8(e.what())), m_path), e.what());
    } catch (const std::exception& e) {
        Fail(Notice(QString::fromLocal8Bit(e.what()), m_path), e.what());
    }
}

void ResultsJournal::Post(Change change, std::function<void()> committed)
{
    if (!m_working) {
        if (committed)
            committed();
        return;
    }
    // A change queued before the journal stopped is dropped there.
    m_queue->Post(
        [this, change = std::move(change)](Connection& db) {
            if (m_working)
                change(db);
        },
        [this, committed = std::move(committed)](const std::exception_ptr& error) {
            if (error)
                Failed(error);
            if (committed)
                committed();
        });
}

bool ResultsJournal::Run(const Change& change)
{
    if (!m_working)
        return false;
    try {
        m_queue->Write([&](Connection& db) {
            if (m_working)
                change(db);
        });
    } catch (...) {
        Failed(std::current_exception());
    }
    return m_working;
}

void ResultsJournal::Flush()
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> flushed = done->get_future();
    Post([](Connection&) {}, [done] { done->set_value(); });
    flushed.wait_for(std::chrono::milliseconds(kFlushWaitMs));
}

namespace {

const char kClearMembers[] = "DELETE FROM member_batches WHERE account=?1";

void ClearGroupRows(CommitQueue::Connection& db, qint64 account)
{
    for (const char* sql :
         {"DELETE FROM group_pages WHERE account=?1", "DELETE FROM group_ticks WHERE account=?1"})
        db.Run(db.Kept(sql).Bind(1, account));
}

// The page that holds row `firstDropped` keeps only the rows before it.
void CutPageAt(CommitQueue::Connection& db, qint64 account, int firstDropped)
{
    Statement& s = db.Kept("SELECT first_row, cells FROM group_pages WHERE account=?1 AND "
                           "first_row<?2 AND first_row+row_count>?2");
    if (!s.Bind(1, account).Bind(2, firstDropped).Step())
        return;
    const qint64 first = s.Int(0);
    const QByteArray cells = s.Blob(1);
    s.Reset();
    GridCells::Blocks kept;
    JournalRows::Reader reader(cells, 5);
    const QStringView* row = nullptr;
    while (first + static_cast<qint64>(kept.size()) < firstDropped && reader.Next(row))
        kept.push_back(GridCells::PackRow(row, 5));
    QByteArray bytes;
    JournalRows::Append(bytes, kept, 0, kept.size(), 0, 5);
    db.Run(db.Kept("UPDATE group_pages SET row_count=?3, cells=?4 WHERE account=?1 AND first_row=?2")
               .Bind(1, account)
               .Bind(2, first)
               .Bind(3, static_cast<qint64>(kept.size()))
               .Bind(4, bytes));
}

} // namespace

void ResultsJournal::NewSearch(quint64 run, const QString& keywords, const QString& category,
                               const QString& subCategory, int rowCount)
{
    Post([=, this](Connection& db) {
        m_groupRun = run;
        ClearGroupRows(db, m_account);
        db.Run(
            db.Kept("UPDATE accounts SET keywords=?2, category=?3, sub_category=?4, searched=?5, saved=?5, "
                    "group_rows=?6, group_count_text='', blank_tick='', fill_rows=0 WHERE id=?1")
                .Bind(1, m_account)
                .Bind(2, keywords)
                .Bind(3, category)
                .Bind(4, subCategory)
                .Bind(5, Now())
                .Bind(6, rowCount));
    });
}

void ResultsJournal::KeepGroupRows(int firstDropped)
{
    Post([=, this](Connection& db) {
        m_groupRun = 0;
        CutPageAt(db, m_account, firstDropped);
        for (const char* sql : {"DELETE FROM group_pages WHERE account=?1 AND first_row>=?2",
                                "DELETE FROM group_ticks WHERE account=?1 AND row>=?2",
                                "UPDATE accounts SET fill_rows=min(fill_rows, ?2) WHERE id=?1"})
            db.Run(db.Kept(sql).Bind(1, m_account).Bind(2, firstDropped));
    });
}

void ResultsJournal::SetTick(int row, const QString& tick)
{
    Post([=, this](Connection& db) {
        db.Run(db.Kept("INSERT OR REPLACE INTO group_ticks(account, row, tick) VALUES(?1, ?2, ?3)")
                   .Bind(1, m_account)
                   .Bind(2, row)
                   .Bind(3, tick));
    });
}

// Rows before `shownRows` take `tick` from now on: rows of a page that come later keep the ticks
// they were written with, and a tick set later is a record of its own again.
void ResultsJournal::FillTicks(const QString& tick, int shownRows)
{
    Post([=, this](Connection& db) {
        db.Run(db.Kept("DELETE FROM group_ticks WHERE account=?1 AND row<?2")
                   .Bind(1, m_account)
                   .Bind(2, shownRows));
        db.Run(db.Kept("UPDATE accounts SET blank_tick=?2, fill_rows=?3 WHERE id=?1")
                   .Bind(1, m_account)
                   .Bind(2, tick)
                   .Bind(3, shownRows));
    });
}

void ResultsJournal::ClearGroups()
{
    Post([this](Connection& db) {
        ClearGroupRows(db, m_account);
        db.Run(db.Kept("UPDATE accounts SET blank_tick='', fill_rows=0, saved=?2 WHERE id=?1")
                   .Bind(1, m_account)
                   .Bind(2, Now()));
    });
}

void ResultsJournal::NewExtraction(quint64 run, int rowCount)
{
    Post([=, this](Connection& db) {
        m_memberRun = run;
        db.Run(db.Kept(kClearMembers).Bind(1, m_account));
        db.Run(db.Kept("UPDATE accounts SET member_rows=?2, extracted=?3, saved=?3 WHERE id=?1")
                   .Bind(1, m_account)
                   .Bind(2, rowCount)
                   .Bind(3, Now()));
    });
}

void ResultsJournal::Discard()
{
    Post([this](Connection& db) {
        // Nothing written before this may come back.
        m_groupRun = 0;
        m_memberRun = 0;
        ClearGroupRows(db, m_account);
        db.Run(db.Kept(kClearMembers).Bind(1, m_account));
        db.Run(db.Kept("UPDATE accounts SET group_rows=1, member_rows=1, group_count_text='', blank_tick='', "
                       "fill_rows=0, saved=?2 WHERE id=?1")
                   .Bind(1, m_account)
                   .Bind(2, Now()));
    });
}

void ResultsJournal::InsertRecord(Connection& db, const char* sql, int firstRow, qint64 rows)
{
    // m_scratch stays as it is until the statement has run.
    db.Run(db.Kept(sql).Bind(1, m_account).Bind(2, firstRow).Bind(3, rows).BindUncopied(4, m_scratch));
}

void ResultsJournal::WriteGroupPage(quint64 run, GroupPageStep page,
                                    std::function<void(GroupPageStep&&)> kept)
{
    // Both the change and what follows its commit need the page; the change runs first.
    auto shared = std::make_shared<GroupPageStep>(std::move(page));
    Post(
        [this, run, shared](Connection& db) {
            if (run != m_groupRun)
                return; // an older search's late page, or one the window no longer takes
            m_scratch.resize(0);
            JournalRows::Append(m_scratch, shared->rows, 0, shared->rows.size(), 0, 5);
            InsertRecord(
                db,
                "INSERT OR REPLACE INTO group_pages(account, first_row, row_count, cells) VALUES(?1, "
                "?2, ?3, ?4)",
                shared->firstRow, static_cast<qint64>(shared->rows.size()));
            db.Run(db.Kept("UPDATE accounts SET group_rows=?2, group_count_text=?3, saved=?4 WHERE id=?1")
                       .Bind(1, m_account)
                       .Bind(2, shared->rowCount)
                       .Bind(3, shared->countText)
                       .Bind(4, Now()));
        },
        [shared, kept = std::move(kept)] {
            if (kept)
                kept(std::move(*shared));
        });
}

void ResultsJournal::WriteMemberReply(quint64 run, int firstRow, const QString& reply,
                                      std::function<void()> kept)
{
    Post(
        [=, this](Connection& db) {
            if (run != m_memberRun)
                return; // an older extraction's late batch
            if (!m_packer->Pack(reply, m_scratch))
                throw DatabaseError("cannot compress a batch", SQLITE_NOMEM);
            InsertRecord(db,
                         "INSERT OR REPLACE INTO member_batches(account, first_row, row_count, cells, reply) "
                         "VALUES(?1, ?2, ?3, ?4, 1)",
                         firstRow, MemberRowCount(reply));
            // The time of the last change, to the minute the question shows it in: the account's
            // row is written again once a minute, not with every batch (a third of a small
            // batch's commit). The grid's row count is where the last batch ends.
            db.Run(db.Kept("UPDATE accounts SET saved=?2 WHERE id=?1 AND saved/60<>?2/60")
                       .Bind(1, m_account)
                       .Bind(2, Now()));
        },
        std::move(kept));
}
