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

    quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo,
                    const std::vector<AccountRow>& demoAccounts) override;
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override;
    std::optional<AccountRow> ReadAccount(const QString& name) override;
    bool InsertAccount(const AccountRow& row) override;
    void PutAccount(const AccountRow& row) override;
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) override;
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override;
    // Timed until the charge is stored, and counted once it is.
    qint64 TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Stored& stored) override;

    bool SetInUse(const QString& name, bool inUse) override;
    CheckLook Look(const QString& name, const QString& address) override;
    std::optional<CheckLook> LookInMemory(const QString& name, const QString& address) override;
    bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) override;
    void ForgetCounts(StoreTime before) override;
    void RememberAddress(const QString& name, const QString& address, int keep) override;
    qint64 LocksInForce() override;

private:
    template <typename Call> auto Timed(Call&& call) -> decltype(call());

    Store& m_store;
    Metrics& m_metrics;
};
