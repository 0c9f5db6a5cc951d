#pragma once

#include "server/accounts/GuessLimits.h"
#include "server/store/AccountStore.h"
#include "server/store/Store.h"
#include "service/CommitQueue.h"
#include "service/SqliteDatabase.h"

#include <mutex>

// The store in one SQLite file that this process alone writes, all writes through one commit
// queue: accounts through AccountStore, groups in the file, guess and sign-up counts in memory
// (one process serves the file, so they need not outlive it).
class SqliteStore : public Store
{
public:
    // Opens or creates the file (and its folder) at `path`, readable by its owner only.
    SqliteStore(const QString& path, const GuessPolicy& guesses);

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

    bool MayGuess(const QString& name, const QString& address) override;
    void GuessFailed(const QString& name, const QString& address) override;
    void GuessPassed(const QString& name, const QString& address) override;
    bool TakeSignUp(const QString& address) override;
    void ReturnSignUp(const QString& address) override;
    qint64 LocksInForce() override;

private:
    CommitQueue m_writer;
    std::mutex m_readMutex; // m_read is for start-up work, one call at a time
    Database m_read;
    AccountStore m_accounts;
    GuessLimits m_guesses;
};
