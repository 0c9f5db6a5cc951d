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

// The one thread that writes the data file. A request queues its change and waits until the
// transaction that holds it has committed; whatever is queued while one transaction commits goes
// into the next one together (group commit), so many requests share one commit and none waits
// for a lock. In WAL mode with synchronous=NORMAL a commit is in the file's log, in the system's
// cache, when it returns: a killed server loses nothing that was answered; only a power cut can
// lose the last commits.
class CommitQueue
{
public:
    // What a change works with, on the writer's thread only.
    class Connection
    {
    public:
        explicit Connection(const QString& path) : m_db(path) {}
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

    explicit CommitQueue(const QString& path);
    // Commits what is queued, then ends the thread.
    ~CommitQueue();
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Runs `change(Connection&)` in the next transaction and gives its result once that has
    // committed. Throws DatabaseError when the change or the commit failed: then nothing of the
    // change is stored (the other changes of the transaction are, unless they failed too). A
    // change may run twice (once more alone when another in its transaction failed), and must
    // not queue another.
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

private:
    struct Job
    {
        std::function<void(Connection&)> change;
        std::exception_ptr error;
        // Set once the job's transaction has ended; each waiter is woken alone.
        bool done = false;
        std::condition_variable ended;
    };

    void Queue(std::function<void(Connection&)> change);
    void Run();
    void Commit(const std::vector<std::shared_ptr<Job>>& batch);

    Connection m_connection; // the writer thread's, once it runs
    std::mutex m_mutex;
    std::condition_variable m_queued;
    // Shared with the writer, which wakes a waiter after letting go of the lock.
    std::vector<std::shared_ptr<Job>> m_queue;
    bool m_idle = false; // the writer waits for work: a new job must wake it
    bool m_stopping = false;
    std::thread m_thread;
};
