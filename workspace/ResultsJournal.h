#pragma once

#include "service/CommitQueue.h"
#include "workspace/GridCells.h"
#include "workspace/GroupSearchLoop.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace JournalRows {
class ReplyPacker;
}

// What the journal holds for one account: enough to ask whether to bring it back.
struct JournalSummary
{
    int groups = 0;
    qint64 members = 0;
    QDateTime saved; // the last change, local time
};

// The two grids as the journal holds them, ready to be put back.
struct JournalContents
{
    int groupRowCount = 1;     // the group grid's row count
    QString blankTick;         // the tick cell of group rows that hold no group
    GridCells::Blocks groups;  // group grid rows 1 ..., five cells each; null where none
    QString groupCountText;    // status panel 3
    int memberRowCount = 1;    // the member grid's row count
    GridCells::Blocks members; // member grid rows 1 ..., four cells each
};

// The results journal: an SQLite file in the data folder that mirrors the group and member
// grids of one account, so that rows paid for survive a crash or a close. One writer thread (a
// CommitQueue on the journal's one connection) applies every change in the order it was queued:
// the window posts its own changes (new search, ticks, clearing) and never waits for the disk; a
// worker queues each page or batch and waits for its commit before the window gets it. A journal
// that cannot be written says so once (TakeProblem) and from then on does nothing: it never
// stops a search or an extraction.
//
// The window names each search and extraction by its run id. A new search or extraction makes
// its run the one whose rows its grid takes; an extraction that starts while a search still runs
// (KeepGroupRows) and Discard leave a grid without one. A worker writes under its run, and rows
// of any other run are dropped where they stand in the queue, as the window drops them.
class ResultsJournal
{
public:
    // The journal's file in `folder`: results.sqlite.
    static QString FilePath(const QString& folder);

    // Opens or makes the journal file at `path` (mode 0600, WAL) for `account`. A file that is
    // not a readable journal of this format is moved aside as results-damaged-DATE.sqlite and a
    // new one made. Never fails: a journal that cannot be opened is off and TakeProblem tells why.
    static std::shared_ptr<ResultsJournal> Open(const QString& path, const QString& account);
    // Off by the settings, or the folder cannot hold it: a journal that records nothing and
    // has nothing to say.
    static std::shared_ptr<ResultsJournal> Off();
    // Commits what is queued.
    ~ResultsJournal();
    ResultsJournal(const ResultsJournal&) = delete;
    ResultsJournal& operator=(const ResultsJournal&) = delete;

    bool Working() const { return m_working.load(); }
    // Why the journal stopped working, once: empty on every later call and while it works.
    QString TakeProblem();
    // Where a damaged file was moved, once; empty when none was.
    QString TakeMovedAside();

    // Read after the changes posted before them, while no worker writes (at the login). A file
    // found damaged is moved aside and a new one made.
    // What this account's journal holds; nothing when it holds no rows or is off.
    std::optional<JournalSummary> Summary();
    // This account's rows; nothing when off or unreadable.
    std::optional<JournalContents> Read();

    // Posted by the window (UI thread); they return at once.
    // The group grid takes the rows of search `run` from now on.
    void NewSearch(quint64 run, const QString& keywords, const QString& category, const QString& subCategory,
                   int rowCount);
    // Group rows from `firstDropped` on are gone (the running search's late page), row count
    // kept; the group grid takes no search's rows until the next NewSearch.
    void KeepGroupRows(int firstDropped);
    void SetTick(int row, const QString& tick);
    // The tick of every group row before `shownRows` (the rows the window holds: a page still on
    // its way to the window keeps its own ticks), rows without a group included.
    void FillTicks(const QString& tick, int shownRows);
    void ClearGroups();
    // The member grid takes the rows of extraction `run` from now on.
    void NewExtraction(quint64 run, int rowCount);
    // Empties this account's journal; neither grid takes any run's rows.
    void Discard();
    // Waits until every posted change is on disk (or dropped): before the program ends.
    void Flush();

    // For a worker: one page of search `run`, kept in one transaction, and handed to `kept`
    // once that has committed (or the page was dropped, or the journal is off) on the journal's
    // writer thread or at once: the worker goes on meanwhile. `kept` must not wait for the
    // journal.
    void WriteGroupPage(quint64 run, GroupPageStep page, std::function<void(GroupPageStep&&)> kept);
    // A member batch of extraction `run` as the reply it is read from (a list): its rows are what
    // ParseMemberRows makes of it, the first of them grid row `firstRow`. Queued at once, so that
    // the writer packs and commits it while the worker reads the rows; `kept` as above.
    void WriteMemberReply(quint64 run, int firstRow, const QString& reply, std::function<void()> kept);

private:
    using Connection = CommitQueue::Connection;
    using Change = std::function<void(Connection&)>;

    ResultsJournal();
    // The user's words for a journal that cannot be kept.
    static QString Notice(const QString& reason, const QString& path);
    // Whether a failure's code says the file is not a readable journal.
    static bool IsDamage(int code);
    // The user's words for a failure's code; `detail` for codes without any.
    static QString Reason(int code, const QString& detail);
    // Moves a damaged file and its -wal and -shm files aside under a dated name; gives the new
    // name of the file, or nothing when it could not be moved.
    static std::optional<QString> MoveAside(const QString& path);
    // Opens the file (made 0600 first) and its writer, with the tables and the account's row.
    // Throws DatabaseError.
    void OpenFile();
    // Moves the damaged file aside and opens a new one. Throws DatabaseError.
    void ReplaceDamaged();
    // Runs `open` (OpenFile, or a read of the file), and replaces the file when that finds it
    // damaged; false when the journal is off then.
    bool OpenOrReplace(const std::function<void()>& open);
    // Queues `change` for the writer; `committed` once its transaction has ended. A failure turns
    // the journal off.
    void Post(Change change, std::function<void()> committed = {});
    // `change` on the writer, waited for; false when it failed (or the journal is off).
    bool Run(const Change& change);
    // Turns the journal off for the user's reason `why`; `detail` goes to the log.
    void Fail(const QString& why, const char* detail);
    void Failed(const std::exception_ptr& error);
    // Runs `body` in a transaction after the posted changes. A damaged file is moved aside and a
    // new one made; false then, and when the journal is off.
    bool Reading(const Change& body);
    // The account, the first row, the row count and the record in m_scratch, as `sql` inserts
    // them (?1 .. ?4). On the writer.
    void InsertRecord(Connection& db, const char* sql, int firstRow, qint64 rows);

    QString m_path;
    QString m_accountName;

    std::atomic<bool> m_working{false};
    std::mutex m_problemMutex;
    QString m_problem;
    bool m_problemTaken = false;
    QString m_movedAside;

    // The writer's own, touched by changes only.
    qint64 m_account = 0;
    quint64 m_groupRun = 0;  // the search whose rows the group grid takes; 0 for none
    quint64 m_memberRun = 0; // the extraction whose rows the member grid takes; 0 for none
    // The record of the page or batch being written: its memory is used again by the next, not
    // handed back and taken anew for each.
    QByteArray m_scratch;
    std::unique_ptr<JournalRows::ReplyPacker> m_packer;

    // Last, so that it commits what is queued and stops before the rest goes.
    std::unique_ptr<CommitQueue> m_queue;
};
