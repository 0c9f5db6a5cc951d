#pragma once

#include "server/Database.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

enum class BalanceKind
{
    Members,
    Groups
};

// Writes balance charges to the data file from one thread, in batches: whatever charges arrive
// while one commit runs go into the next, so many requests share a commit, and each caller
// returns only once its own charge is committed (a reply never promises what a crash of the
// server could undo). Safe to use from many threads.
class BalanceJournal
{
public:
    explicit BalanceJournal(const QString& path);
    ~BalanceJournal();
    BalanceJournal(const BalanceJournal&) = delete;
    BalanceJournal& operator=(const BalanceJournal&) = delete;

    // Lowers the stored balance by `amount` (never below 0) and waits for the commit. Throws
    // DatabaseError when the commit failed: then nothing of the charge was stored.
    void Charge(const QString& name, BalanceKind kind, qint64 amount);

private:
    struct Waiter
    {
        bool done = false;
        bool stored = false;
    };
    struct Pending
    {
        QString name;
        BalanceKind kind;
        qint64 amount;
        Waiter* waiter;
    };
    void Run();
    // One transaction for the whole batch; false when it was rolled back.
    bool Store(const std::vector<Pending>& batch);
    void Checkpoint();

    Database m_db; // used by the writer thread only, once it runs
    Statement m_begin;
    Statement m_commit;
    Statement m_rollback;
    Statement m_takeMembers;
    Statement m_takeGroups;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_committed;
    std::vector<Pending> m_queue;
    bool m_stopping = false;
    std::thread m_writer;
};
