#include "server/accounts/GuessLimits.h"

#include <algorithm>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// The first lock, and the longest one: each failure after a lock doubles it.
constexpr GuessLimits::Clock::duration kFirstLock = 1min;
constexpr GuessLimits::Clock::duration kLongestLock = 1h;
// How long failures are remembered: longer than the longest lock, so that waiting out a lock
// does not start the count afresh.
constexpr GuessLimits::Clock::duration kMemory = 24h;
// The span over which an address's sign-ups are counted.
constexpr GuessLimits::Clock::duration kSignUpDay = 24h;
// Records per table. An attacker with very many addresses can push out the oldest records,
// at the cost of a slow hash for every failure that makes a new one.
constexpr qsizetype kMaxRecords = 100'000;

} // namespace

GuessLimits::GuessLimits(GuessPolicy policy, Now now) : m_policy(policy), m_now(std::move(now)) {}

bool GuessLimits::MayTry(const QString& name, const QString& address)
{
    if (!m_anyFailures.load(std::memory_order_relaxed))
        return true;
    std::shared_lock lock(m_mutex);
    const Clock::time_point now = m_now();
    return !Locked(m_pairs, PairKey(name, address), now) && !Locked(m_names, name, now) &&
           !Locked(m_addresses, address, now);
}

void GuessLimits::Failed(const QString& name, const QString& address)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = m_now();
    CountFailure(m_pairs, PairKey(name, address), m_policy.accountFailures, now);
    CountFailure(m_names, name, m_policy.NameFailures(), now);
    CountFailure(m_addresses, address, m_policy.addressFailures, now);
    m_anyFailures = true;
}

void GuessLimits::Passed(const QString& name, const QString& address)
{
    if (!m_anyFailures.load(std::memory_order_relaxed))
        return;
    const QString key = PairKey(name, address);
    {
        std::shared_lock lock(m_mutex);
        if (!m_pairs.contains(key))
            return;
    }
    std::unique_lock lock(m_mutex);
    m_pairs.remove(key);
    m_anyFailures = !m_pairs.isEmpty() || !m_names.isEmpty() || !m_addresses.isEmpty();
}

bool GuessLimits::TakeSignUp(const QString& address)
{
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = m_now();
    if (!m_signUps.contains(address))
        Bound(m_signUps, now);
    Record& record = m_signUps[address];
    if (record.count == 0 || now - record.last >= kSignUpDay) {
        record.count = 0;
        record.last = now;
    }
    if (record.count >= m_policy.signUpsPerAddress)
        return false;
    ++record.count;
    return true;
}

void GuessLimits::ReturnSignUp(const QString& address)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_signUps.find(address);
    if (it != m_signUps.end() && it->count > 0)
        --it->count;
}

qint64 GuessLimits::LocksInForce()
{
    std::shared_lock lock(m_mutex);
    const Clock::time_point now = m_now();
    qint64 count = 0;
    for (const Table* table : {&m_pairs, &m_names, &m_addresses}) {
        for (const Record& record : *table)
            count += record.lockedUntil > now ? 1 : 0;
    }
    return count;
}

bool GuessLimits::Locked(const Table& table, const QString& key, Clock::time_point now)
{
    const auto it = table.constFind(key);
    return it != table.cend() && it->lockedUntil > now;
}

void GuessLimits::CountFailure(Table& table, const QString& key, int limit, Clock::time_point now)
{
    if (!table.contains(key))
        Bound(table, now);
    Record& record = table[key];
    if (record.count > 0 && now - record.last >= kMemory)
        record.count = 0;
    ++record.count;
    record.last = now;
    if (record.count >= limit) {
        const int doublings = std::min(record.count - limit, 6); // 64 minutes is over the longest
        record.lockedUntil = now + std::min(kFirstLock * (1 << doublings), kLongestLock);
    }
}

void GuessLimits::Bound(Table& table, Clock::time_point now)
{
    if (table.size() < kMaxRecords)
        return;
    table.removeIf([now](Table::iterator it) { return now - it->last >= kMemory && it->lockedUntil <= now; });
    if (table.size() < kMaxRecords)
        return;
    auto oldest = table.begin();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it->last < oldest->last)
            oldest = it;
    }
    table.erase(oldest);
}
