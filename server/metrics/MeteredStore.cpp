#include "server/metrics/MeteredStore.h"

#include "server/metrics/Metrics.h"

#include <chrono>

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

bool MeteredStore::SetInUse(const QString& name, bool inUse)
{
    return Timed([&] { return m_store.SetInUse(name, inUse); });
}

CheckLook MeteredStore::Look(const QString& name, const QString& address)
{
    return Timed([&] { return m_store.Look(name, address); });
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
