#pragma once

#include "server/Database.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

enum class BalanceKind
{
    Members,
    Groups
};

// Writes balance charges to the data file in batches: the caller that finds no commit running
// commits every charge queued so far, its own included, while the charges that arrive meanwhile
// wait and go into the next batch. So many requests share one commit, a lone request commits
// on its own thread without a hand-over, and each caller returns only once its own charge is
// committed: a reply never promises what a crash of the server could undo. Safe to use from
// many threads.
class BalanceJournal
{
public:
    explicit BalanceJournal(const QString& path);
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
    // One transaction for the whole batch; false when it was rolled back.
    bool Store(const std::vector<Pending>& batch);
    void Checkpoint();

    // Used by one committing thread at a time.
    Database m_db;
    Statement m_begin;
    Statement m_commit;
    Statement m_rollback;
    Statement m_takeMembers;
    Statement m_takeGroups;
    std::chrono::steady_clock::time_point m_lastCheckpoint;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Pending> m_queue;
    bool m_committing = false;
};
