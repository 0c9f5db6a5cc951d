#pragma once

#include "service/SqliteDatabase.h"

#include <QString>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

// The one thread that writes an SQLite file (the server's store, the results journal). A caller
// queues its change and waits until the transaction that holds it has committed, or posts it and
// goes on; whatever is queued while one transaction commits goes into the next one together
// (group commit), in the order queued, so many changes share one commit (and one flush of the
// file's log) and none waits for a lock. What a commit survives is the file's setup: with
// synchronous=FULL in WAL mode a commit is on the disk when it returns; with NORMAL it is in the
// system's cache, which a killed process does not lose but a power cut or a disk error may.
class CommitQueue
{
public:
    // What a change works with, on the writer's thread only.
    class Connection
    {
    public:
        Connection(const QString& path, const DatabaseSetup& setup) : m_db(path, setup) {}
        Database& Db() { return m_db; }
        // The statement for `sql` (fixed SQL of the program), prepared at its first use and kept;
        // ready for new bindings.
        Statement& Kept(const char* sql);
        // Runs a statement that returns no rows; gives the rows it changed.
        int Run(Statement& statement);
        void ResetKept();

    private:
        Database m_db;
        std::unordered_map<std::string, std::unique_ptr<Statement>> m_kept;
    };

    // Opens the file (DatabaseError when it cannot) and starts the writer.
    CommitQueue(const QString& path, const DatabaseSetup& setup);
    // Commits what is queued, then ends the thread.
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Runs `change(Connection&)` in the next transaction and gives its result once that has
    // committed. Throws DatabaseError when the change or the commit failed (a write or a flush of
    // the file included): then nothing of the change is stored, nor found there after a restart
    // unless the disk failed every write until then (the other changes of the transaction are
    // stored, unless they failed too). A change may run twice (once more alone when another in
    // its transaction failed), and must not queue another.
    template <typename Change> auto Write(Change&& change) -> std::invoke_result_t<Change&, Connection&>
    {
        using Result = std::invoke_result_t<Change&, Connection&>;
        if constexpr (std::is_void_v<Result>) {
            Queue([&change](Connection& connection) { change(connection); });
        } else {
            std::optional<Result> result;
            Queue([&change, &result](Connection& connection) { result = change(connection); });
            return std::move(*result);
        }
    }

    // Queues `change` for the next transaction like Write, but returns at once. `ended`, if
    // given, runs on the writer's thread once that transaction has ended, with the change's
    // failure or null; it must not queue or wait for another change.
    void Post(std::function<void(Connection&)> change, std::function<void(std::exception_ptr)> ended = {});

    // The file's path and setup, for connections that read it beside the writer (fixed when the
    // queue is made: any thread).
    const QString& Path() const { return m_path; }
    const DatabaseSetup& Setup() const { return m_setup; }

private:
    struct Job
    {
        std::function<void(Connection&)> change;
        std::function<void(std::exception_ptr)> then; // a posted change's, if any
        std::exception_ptr error;
        // Set once the job's transaction has ended; each waiter is woken alone.
        bool done = false;
        std::condition_variable ended;
    };

    void Queue(std::function<void(Connection&)> change);
    // With m_mutex held.
    void Push(const std::shared_ptr<Job>& job);
    void Run();
    void Commit(const std::vector<std::shared_ptr<Job>>& batch);
    // Runs `changes` in one transaction: null once committed, else the failure. Sets
    // `commitFailed` when the changes ran and their commit failed, clears it when it succeeded.
    std::exception_ptr Attempt(const std::function<void()>& changes, bool& commitFailed);
    void EmptyLog();

    const QString m_path;
    const DatabaseSetup m_setup;
    Connection m_connection; // the writer thread's, once it runs
    std::mutex m_mutex;
    std::condition_variable m_queued;
    // Shared with the writer, which wakes a waiter after letting go of the lock.
    std::vector<std::shared_ptr<Job>> m_queue;
    bool m_idle = false; // the writer waits for work: a new job must wake it
    bool m_stopping = false;
    std::thread m_thread;
};
