#pragma once

#include "server/store/Store.h"

class Metrics;

// The store as the pages see it, with every call timed and counted in the metrics: a failure
// (DatabaseError or any other exception) as a store error, a balance taken as members or groups
// charged. Adds nothing else and changes nothing.
class MeteredStore final : public Store
{
public:
    MeteredStore(Store& store, Metrics& metrics) : m_store(store), m_metrics(metrics) {}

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
    template <typename Call> auto Timed(Call&& call) -> decltype(call());

    Store& m_store;
    Metrics& m_metrics;
};
