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

quint64 MeteredStore::Prepare(const CategoryTable& categories, const DemoOptions& demo)
{
    return Timed([&] { return m_store.Prepare(categories, demo); });
}

void MeteredStore::ForEachGroup(const std::function<void(const StoredGroup&)>& add)
{
    Timed([&] { m_store.ForEachGroup(add); });
}

std::optional<Account> MeteredStore::Authenticate(const QString& name, const QString& digest)
{
    return Timed([&] { return m_store.Authenticate(name, digest); });
}

bool MeteredStore::SignUp(const QString& name, const QString& digest, const QString& question,
                          const QString& answer, const AccountLimits& limits)
{
    return Timed([&] { return m_store.SignUp(name, digest, question, answer, limits); });
}

void MeteredStore::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    Timed([&] { m_store.Put(name, digest, limits); });
}

bool MeteredStore::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                 const QString& newDigest)
{
    return Timed([&] { return m_store.ResetPassword(name, question, answer, newDigest); });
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

bool MeteredStore::MayGuess(const QString& name, const QString& address)
{
    return Timed([&] { return m_store.MayGuess(name, address); });
}

void MeteredStore::GuessFailed(const QString& name, const QString& address)
{
    Timed([&] { m_store.GuessFailed(name, address); });
}

void MeteredStore::GuessPassed(const QString& name, const QString& address)
{
    Timed([&] { m_store.GuessPassed(name, address); });
}

bool MeteredStore::TakeSignUp(const QString& address)
{
    return Timed([&] { return m_store.TakeSignUp(address); });
}

void MeteredStore::ReturnSignUp(const QString& address)
{
    Timed([&] { m_store.ReturnSignUp(address); });
}

qint64 MeteredStore::LocksInForce()
{
    return Timed([&] { return m_store.LocksInForce(); });
}
