#pragma once

#include "workspace/GridCells.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class JournalCheckpointer;
class JournalDatabase;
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
// grids of one account, so that rows paid for survive a crash or a close. The workers write each
// page or batch in one transaction off the UI thread before the window gets it; the window
// posts its own changes (new search, ticks, clearing) to the journal's writer thread and never
// waits for the disk. A journal that cannot be written says so once (TakeProblem) and from then
// on does nothing: it never stops a search or an extraction.
//
// Every change of a grid that makes a running worker's late rows unwanted (a new search, an
// extraction that starts while a search still runs, a new extraction) opens a new epoch of that
// grid; a worker writes under the epoch it was started in, and rows of an older epoch are
// dropped, as the window drops them.
class ResultsJournal
{
public:
    // The journal's file in `folder`: results.sqlite.
    static QString FilePath(const QString& folder);

    // Opens or makes the journal file at `path` (mode 0600, WAL) for `account`. A file that is
    // not a readable journal is moved aside as results-damaged-DATE.sqlite and a new one made.
    // Never fails: a journal that cannot be opened is off and TakeProblem tells why.
    static std::shared_ptr<ResultsJournal> Open(const QString& path, const QString& account);
    ~ResultsJournal();
    ResultsJournal(const ResultsJournal&) = delete;
    ResultsJournal& operator=(const ResultsJournal&) = delete;

    bool Working() const { return m_working.load(); }
    // Why the journal stopped working, once: empty on every later call and while it works.
    QString TakeProblem();
    // Where a damaged file was moved, once; empty when none was.
    QString TakeMovedAside();

    // What this account's journal holds; nothing when it holds no rows or is off.
    std::optional<JournalSummary> Summary();
    // This account's rows; nothing when off or unreadable.
    std::optional<JournalContents> Read();

    // Posted by the window (UI thread); they return at once. The epochs are for the workers
    // started right after.
    quint64 NewSearch(const QString& keywords, const QString& category, const QString& subCategory,
                      int rowCount);
    // Group rows from `firstDropped` on are gone (an older search's late page), row count kept.
    quint64 KeepGroupRows(int firstDropped);
    void SetTick(int row, const QString& tick);
    // The tick of every group row before `shownRows` (the rows the window holds: a page still on
    // its way to the window keeps its own ticks), rows without a group included.
    void FillTicks(const QString& tick, int shownRows);
    void ClearGroups();
    quint64 NewExtraction(int rowCount);
    // Empties this account's journal.
    void Discard();
    // Waits until every posted change is on disk (or dropped): before the program ends.
    void Flush();

    // For a worker: one page or batch in one transaction; rows of an older epoch are dropped.
    // A page: `rows[i]` is grid row firstRow + i; `rowCount` is the grid's row count after it.
    void WriteGroupPage(quint64 epoch, int firstRow, const GridCells::Blocks& rows, int rowCount,
                        const QString& countText);
    // A member batch as the reply it is read from (a list): its rows are what ParseMemberRows
    // makes of it, the first of them grid row `firstRow`. Any thread: a worker may have it
    // written while it reads the rows.
    void WriteMemberReply(quint64 epoch, int firstRow, const QString& reply);

    // Off by the settings, or the folder cannot hold it: a journal that records nothing and
    // has nothing to say.
    static std::shared_ptr<ResultsJournal> Off();

private:
    using Change = std::function<void(JournalDatabase&)>;

    ResultsJournal();
    // The user's words for a journal that cannot be kept.
    static QString Notice(const QString& reason, const QString& path);
    // Moves a damaged file and its -wal and -shm files aside under a dated name; gives the new
    // name of the file, or nothing when it could not be moved.
    static std::optional<QString> MoveAside(const QString& path);
    void Post(Change change);
    // Posts `change` and moves `epoch` on, both at once; the new epoch.
    quint64 PostNewEpoch(quint64& epoch, Change change);
    // With the database lock held: applies the posted changes, then tells whether rows of
    // `epoch` are still wanted.
    bool ApplyPostedInEpoch(quint64 epoch, const quint64& current);
    // Applies the changes posted so far, in order; with the database lock held.
    void ApplyPosted();
    void WriterLoop();
    // Runs `write` in one transaction; a failure turns the journal off.
    void Write(const std::function<void(JournalDatabase&)>& write);
    // After a commit, with the database lock held: asks the writer thread to copy a long log
    // into the file, or copies it here when the log is far too long.
    void KeepLogShort();
    // On the writer thread: the checkpoint asked for.
    void Checkpoint();
    // The record in m_scratch, as `sql` inserts it: the account, the first row, the row count and
    // the record (?1 .. ?4), a string literal as Prepare takes it. With the database lock held.
    void InsertRecord(JournalDatabase& db, const char* sql, int firstRow, qint64 rows);
    void Fail(const QString& why);
    // Runs `body` in a read transaction with the posted changes applied. A damaged file is moved
    // aside and a new one made; false then, and when the journal is off.
    template <typename Body> bool Reading(Body body);

    std::unique_ptr<JournalDatabase> m_db;
    std::mutex m_dbMutex; // one writer at a time: a worker or the writer thread
    // The record of the page or batch being written: its memory is used again by the next, not
    // handed back and taken anew for each.
    QByteArray m_scratch;
    std::unique_ptr<JournalRows::ReplyPacker> m_packer;
    std::unique_ptr<JournalCheckpointer> m_checkpointer;
    std::mutex m_checkpointMutex; // the checkpointer, replaced with a damaged file

    std::mutex m_queueMutex;
    std::condition_variable m_queued;
    std::condition_variable m_drained;
    std::vector<Change> m_changes;
    quint64 m_posted = 0;  // changes posted
    quint64 m_applied = 0; // changes applied or dropped
    quint64 m_groupEpoch = 0;
    quint64 m_memberEpoch = 0;
    bool m_ending = false;
    bool m_checkpointWanted = false;
    std::thread m_writer;

    std::atomic<bool> m_working{false};
    std::mutex m_problemMutex;
    QString m_problem;
    bool m_problemTaken = false;
    QString m_movedAside;
};
