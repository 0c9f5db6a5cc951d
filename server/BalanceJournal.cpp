#include "server/BalanceJournal.h"

#include <QHash>
#include <QScopeGuard>

#include <chrono>

namespace {

// Request connections never copy the log back into the file themselves (that would stall the
// request that crossed the threshold for a sync of the whole file); the journal does it after a
// batch once a second at most, in passive mode, which waits for no reader and no writer.
constexpr auto kCheckpointInterval = std::chrono::seconds(1);

} // namespace

BalanceJournal::BalanceJournal(const QString& path)
    : m_db(path), m_begin(m_db.Handle(), "BEGIN IMMEDIATE"), m_commit(m_db.Handle(), "COMMIT"),
      m_rollback(m_db.Handle(), "ROLLBACK"),
      m_takeMembers(m_db.Handle(),
                    "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"),
      m_takeGroups(m_db.Handle(),
                   "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1"),
      m_lastCheckpoint(std::chrono::steady_clock::now())
{
    m_db.Exec("PRAGMA wal_autocheckpoint=0");
}

void BalanceJournal::Charge(const QString& name, BalanceKind kind, qint64 amount)
{
    if (amount <= 0)
        return;
    Waiter waiter;
    std::unique_lock lock(m_mutex);
    m_queue.push_back({name, kind, amount, &waiter});
    m_changed.wait(lock, [this, &waiter] { return waiter.done || !m_committing; });
    if (!waiter.done) {
        m_committing = true;
        std::vector<Pending> batch;
        batch.swap(m_queue);
        lock.unlock();
        const bool stored = Store(batch);
        const auto now = std::chrono::steady_clock::now();
        const bool checkpoint = now - m_lastCheckpoint >= kCheckpointInterval;
        lock.lock();
        for (const Pending& pending : batch) {
            pending.waiter->stored = stored;
            pending.waiter->done = true;
        }
        if (checkpoint) {
            // The batch's callers may go on; the next batch waits for the checkpoint.
            m_changed.notify_all();
            lock.unlock();
            Checkpoint();
            m_lastCheckpoint = now;
            lock.lock();
        }
        m_committing = false;
        m_changed.notify_all();
    }
    if (!waiter.stored)
        throw DatabaseError("a balance charge could not be stored");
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
