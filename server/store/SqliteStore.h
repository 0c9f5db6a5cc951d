#pragma once

#include "server/store/SqliteAccountTable.h"
#include "server/store/Store.h"
#include "service/CommitQueue.h"
#include "service/SqliteDatabase.h"

#include <QHash>

#include <functional>
#include <mutex>
#include <shared_mutex>

// The store in one SQLite file that this process alone writes, all writes through one commit
// queue: accounts and known addresses through SqliteAccountTable, groups in the file, the
// counts of failures and sign-ups in memory (one process serves the file, so they need not
// outlive it).
class SqliteStore : public Store
{
public:
    using Now = std::function<StoreTime()>;

    // Opens or creates the file (and its folder) at `path`, readable by its owner only. `now` is
    // the clock (tests give their own).
    explicit SqliteStore(const QString& path, Now now = {});

    quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo,
                    const std::vector<AccountRow>& demoAccounts) override;
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override;

    std::optional<AccountRow> ReadAccount(const QString& name) override;
    bool InsertAccount(const AccountRow& row) override;
    void PutAccount(const AccountRow& row) override;
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) override;
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override;
    qint64 TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Stored& stored) override;

    bool SetInUse(const QString& name, bool inUse) override;

    CheckLook Look(const QString& name, const QString& address) override;
    // The accounts once read and the counts are in memory.
    std::optional<CheckLook> LookInMemory(const QString& name, const QString& address) override;
    bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) override;
    void ForgetCounts(StoreTime before) override;
    void RememberAddress(const QString& name, const QString& address, int keep) override;
    qint64 LocksInForce() override;

private:
    static QString CountId(const CountKey& key);
    CountRow CountOf(const CountKey& key) const; // under m_countsMutex
    // The counts of a check of `name` from `address`.
    void CountsInto(CheckLook& look, const QString& name, const QString& address) const;

    const Now m_now;
    CommitQueue m_writer;
    std::mutex m_readMutex; // m_read is for start-up work, one call at a time
    Database m_read;
    SqliteAccountTable m_accounts;
    mutable std::shared_mutex m_countsMutex;
    QHash<QString, CountRow> m_counts; // by CountId
};
