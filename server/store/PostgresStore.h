#pragma once

#include "server/store/PgPool.h"
#include "server/store/Store.h"

#include <QString>

#include <atomic>

// Accounts, balances, counts and known addresses in a PostgreSQL database that several servers
// share. Nothing that can change is kept in this process: every call reads or writes the
// database, so a change made through another server counts at this one's next request. A
// balance charge is one statement (the row is locked while it is worked out), a change of
// counts one transaction that locks their rows, and a call returns once its statement has
// committed; a charge whose commit went unanswered asks the database what became of it before
// it returns or throws. Times are the database's, so servers on one database count by one
// clock. Every call may throw PgError; it then has changed nothing that it reported (a charge
// whose outcome the database did not tell in time may stand). Safe to use from many threads.
class PostgresStore : public Store
{
public:
    // `uri` is any libpq connection URI or string; `connections` bounds the pool.
    PostgresStore(const QString& uri, int connections);
    ~PostgresStore() override;

    // Creates the schema, or checks that this server knows the one found (a newer one is
    // refused with a message that says so); fills an empty database with the demo data once,
    // while another server starting at the same time waits for it.
    quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo,
                    const std::vector<AccountRow>& demoAccounts) override;
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override;

    std::optional<AccountRow> ReadAccount(const QString& name) override;
    bool InsertAccount(const AccountRow& row) override;
    void PutAccount(const AccountRow& row) override;
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) override;
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override;
    bool SetInUse(const QString& name, bool inUse) override;

    CheckLook Look(const QString& name, const QString& address) override;
    bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) override;
    void ForgetCounts(StoreTime before) override;
    void RememberAddress(const QString& name, const QString& address, int keep) override;
    qint64 LocksInForce() override;

private:
    const QString m_uri;
    PgPool m_pool;
    std::atomic<quint32> m_charges{0};
};
