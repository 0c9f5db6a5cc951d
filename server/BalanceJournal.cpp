#include "server/BalanceJournal.h"

#include <QHash>
#include <QScopeGuard>

#include <chrono>

namespace {

// Request connections never copy the log back into the file themselves (that would stall the
// request that crossed the threshold for a sync of the whole file); the writer does it after a
// batch once a second at most, in passive mode, which waits for no reader and no writer.
constexpr auto kCheckpointInterval = std::chrono::seconds(1);

} // namespace

BalanceJournal::BalanceJournal(const QString& path)
    : m_db(path),
      m_begin(m_db.Handle(), "BEGIN IMMEDIATE"),
      m_commit(m_db.Handle(), "COMMIT"),
      m_rollback(m_db.Handle(), "ROLLBACK"),
      m_takeMembers(m_db.Handle(),
                    "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"),
      m_takeGroups(m_db.Handle(), "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1")
{
    m_db.Exec("PRAGMA wal_autocheckpoint=0");
    m_writer = std::thread([this] { Run(); });
}

BalanceJournal::~BalanceJournal()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_writer.join();
}

void BalanceJournal::Charge(const QString& name, BalanceKind kind, qint64 amount)
{
    if (amount <= 0)
        return;
    Waiter waiter;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({name, kind, amount, &waiter});
    }
    m_wake.notify_one();
    std::unique_lock lock(m_mutex);
    m_committed.wait(lock, [&waiter] { return waiter.done; });
    if (!waiter.stored)
        throw DatabaseError("a balance charge could not be stored");
}

void BalanceJournal::Run()
{
    std::vector<Pending> batch;
    auto lastCheckpoint = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return; // stopping, and every charge is stored
            batch.swap(m_queue);
        }
        const bool stored = Store(batch);
        {
            std::lock_guard lock(m_mutex);
            for (const Pending& pending : batch) {
                pending.waiter->stored = stored;
                pending.waiter->done = true;
            }
        }
        m_committed.notify_all();
        batch.clear();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheckpoint >= kCheckpointInterval) {
            Checkpoint();
            lastCheckpoint = now;
        }
    }
}

bool BalanceJournal::Store(const std::vector<Pending>& batch)
{
    // Charges of one account in one batch become one update.
    QHash<std::pair<QString, int>, qint64> totals;
    for (const Pending& pending : batch)
        totals[{pending.name, static_cast<int>(pending.kind)}] += pending.amount;
    const auto run = [](Statement& statement) {
        const auto done = qScopeGuard([&statement] { statement.Reset(); });
        statement.Step();
    };
    try {
        run(m_begin);
        for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
            Statement& take =
                it.key().second == static_cast<int>(BalanceKind::Members) ? m_takeMembers : m_takeGroups;
            take.Bind(1, it.key().first).Bind(2, it.value());
            run(take);
        }
        run(m_commit);
        return true;
    } catch (const DatabaseError&) {
        try {
            run(m_rollback);
        } catch (const DatabaseError&) {
        }
        return false;
    }
}

void BalanceJournal::Checkpoint()
{
    int logFrames = 0;
    int copiedFrames = 0;
    sqlite3_wal_checkpoint_v2(m_db.Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
}
