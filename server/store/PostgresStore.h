#pragma once

#include "server/accounts/GuessLimits.h"
#include "server/store/PgPool.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>

// Accounts, balances and guess counts in a PostgreSQL database that several servers share.
// Nothing that can change is kept in this process: every call reads or writes the database,
// so a change made through another server counts at this one's next request. A balance charge
// is one statement (the row is locked while it is worked out), and a call returns once its
// statement has committed. Every call may throw PgError; it then has changed nothing that it
// reported. Safe to use from many threads.
class PostgresStore : public Store
{
public:
    // `uri` is any libpq connection URI or string; `connections` bounds the pool.
    PostgresStore(const QString& uri, int connections, const GuessPolicy& policy);
    ~PostgresStore() override;

    // Creates the schema, or checks that this server knows the one found (a newer one is
    // refused with a message that says so); fills an empty database with the demo data once,
    // while another server starting at the same time waits for it.
    quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo) override;
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override;

    std::optional<Account> Authenticate(const QString& name, const QString& digest) override;
    bool SignUp(const QString& name, const QString& digest, const QString& question, const QString& answer,
                const AccountLimits& limits) override;
    void Put(const QString& name, const QString& digest, const AccountLimits& limits) override;
    bool ResetPassword(const QString& name, const QString& question, const QString& answer,
                       const QString& newDigest) override;
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override;
    bool SetInUse(const QString& name, bool inUse) override;

    // Counted in the database: guesses spread over servers count as if made at one.
    bool MayGuess(const QString& name, const QString& address) override;
    void GuessFailed(const QString& name, const QString& address) override;
    void GuessPassed(const QString& name, const QString& address) override;
    bool TakeSignUp(const QString& address) override;
    void ReturnSignUp(const QString& address) override;
    qint64 LocksInForce() override;

private:
    void PutOn(PgConnection& connection, const QString& name, const QString& digest,
               const AccountLimits& limits);
    // Drops failure records that no longer lock anything, now and then.
    void Prune();

    const QString m_uri;
    const GuessPolicy m_policy;
    const QByteArray m_dummySalt;
    PgPool m_pool;

    // Digests that passed the slow hash, as quick hashes, with the stored hash they passed
    // against: each check reads the stored hash, so a reset through any server ends the mark.
    struct Verified
    {
        QByteArray against;
        QByteArray quick;
    };
    std::mutex m_verifiedMutex;
    QHash<QString, Verified> m_verified;
    std::atomic<quint32> m_failures{0};
};
