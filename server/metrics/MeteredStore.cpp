#include "server/metrics/MeteredStore.h"

#include "server/metrics/Metrics.h"

#include <atomic>
#include <chrono>
#include <memory>

template <typename Call> auto MeteredStore::Timed(Call&& call) -> decltype(call())
{
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            m_metrics.StoreCall(seconds(), false);
        } else {
            auto result = call();
            m_metrics.StoreCall(seconds(), false);
            return result;
        }
    } catch (...) {
        m_metrics.StoreCall(seconds(), true);
        throw;
    }
}

quint64 MeteredStore::Prepare(const CategoryTable& categories, const DemoOptions& demo,
                              const std::vector<AccountRow>& demoAccounts)
{
    return Timed([&] { return m_store.Prepare(categories, demo, demoAccounts); });
}

void MeteredStore::ForEachGroup(const std::function<void(const StoredGroup&)>& add)
{
    Timed([&] { m_store.ForEachGroup(add); });
}

std::optional<AccountRow> MeteredStore::ReadAccount(const QString& name)
{
    return Timed([&] { return m_store.ReadAccount(name); });
}

bool MeteredStore::InsertAccount(const AccountRow& row)
{
    return Timed([&] { return m_store.InsertAccount(row); });
}

void MeteredStore::PutAccount(const AccountRow& row)
{
    Timed([&] { m_store.PutAccount(row); });
}

bool MeteredStore::SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash)
{
    return Timed([&] { return m_store.SetDigest(name, salt, digestHash); });
}

qint64 MeteredStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    const qint64 taken = Timed([&] { return m_store.Take(name, kind, wanted); });
    m_metrics.Charged(kind == BalanceKind::Members, taken);
    return taken;
}

qint64 MeteredStore::TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Stored& stored)
{
    const auto started = std::chrono::steady_clock::now();
    // What was taken, once the call has returned; kStoredFirst when the charge was stored before.
    constexpr qint64 kNotReturned = -1;
    constexpr qint64 kStoredFirst = -2;
    const auto taken = std::make_shared<std::atomic<qint64>>(kNotReturned);
    const bool members = kind == BalanceKind::Members;
    const auto count = [this, members](qint64 amount) {
        m_metrics.Charged(members, amount);
    };
    qint64 result = 0;
    try {
        result = m_store.TakeThen(
            name, kind, wanted, [this, started, taken, count, stored](std::exception_ptr error) {
                m_metrics.StoreCall(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                    error != nullptr);
                if (!error) {
                    const qint64 amount = taken->exchange(kStoredFirst);
                    if (amount >= 0)
                        count(amount);
                }
                stored(error);
            });
    } catch (...) {
        m_metrics.StoreCall(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                            true);
        throw;
    }
    if (taken->exchange(result) == kStoredFirst)
        count(result);
    return result;
}

bool MeteredStore::SetInUse(const QString& name, bool inUse)
{
    return Timed([&] { return m_store.SetInUse(name, inUse); });
}

CheckLook MeteredStore::Look(const QString& name, const QString& address)
{
    return Timed([&] { return m_store.Look(name, address); });
}

std::optional<CheckLook> MeteredStore::LookInMemory(const QString& name, const QString& address)
{
    return Timed([&] { return m_store.LookInMemory(name, address); });
}

bool MeteredStore::ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change)
{
    return Timed([&] { return m_store.ChangeCounts(keys, change); });
}

void MeteredStore::ForgetCounts(StoreTime before)
{
    Timed([&] { m_store.ForgetCounts(before); });
}

void MeteredStore::RememberAddress(const QString& name, const QString& address, int keep)
{
    Timed([&] { m_store.RememberAddress(name, address, keep); });
}

qint64 MeteredStore::LocksInForce()
{
    return Timed([&] { return m_store.LocksInForce(); });
}
