#include "server/accounts/GuessLimits.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// The first lock, and the longest one: each failure after a lock doubles it.
constexpr std::chrono::microseconds kFirstLock = 1min;
constexpr std::chrono::microseconds kLongestLock = 1h;
// How long failures are remembered: longer than the longest lock, so that waiting out a lock
// does not start the count afresh.
constexpr std::chrono::microseconds kMemory = 24h;
// The spans over which sign-ups are counted, from one address and from all of them.
constexpr std::chrono::microseconds kSignUpDay = 24h;
constexpr std::chrono::microseconds kSignUpHour = 1h;
// A known address's last pass is written again once it is this old, so that an owner who
// comes every day stays known without a write at every request.
constexpr std::chrono::microseconds kRefreshKnown = 24h;
// Failures between two sweeps of the counts that no longer lock anything.
constexpr quint32 kFailuresPerSweep = 1000;

const QString kAllAddresses = QStringLiteral("*");

bool IsLocked(const CountRow& row, StoreTime now)
{
    return row.lockedUntil > now;
}

// One more failure; at the limit, a lock.
void CountFailure(CountRow& row, int limit, StoreTime now)
{
    if (row.count > 0 && now - row.last >= kMemory)
        row.count = 0;
    ++row.count;
    row.last = now;
    if (row.count >= limit) {
        const int doublings = std::min(row.count - limit, 6); // 64 minutes is over the longest
        row.lockedUntil = now + std::min(kFirstLock * (1 << doublings), kLongestLock);
    }
}

// Takes back a failure counted by a check that passed. The check was allowed, so nothing was
// locked before it: a lock there now is its own, or one that the count no longer reaches.
void GiveBack(CountRow& row)
{
    row.count = std::max(row.count - 1, 0);
    row.lockedUntil = {};
}

// One more sign-up in a span that starts at the first one.
bool TakeOne(CountRow& row, int limit, std::chrono::microseconds span, StoreTime now)
{
    if (row.count == 0 || now - row.last >= span) {
        row.count = 0;
        row.last = now;
    }
    if (row.count >= limit)
        return false;
    ++row.count;
    return true;
}

} // namespace

GuessLimits::GuessLimits(Store& store, GuessPolicy policy) : m_store(store), m_policy(policy) {}

bool GuessLimits::Known(const CheckLook& look)
{
    return look.passedFromAddress && look.now - *look.passedFromAddress < kKnownFor;
}

bool GuessLimits::Locked(const CheckLook& look) const
{
    return IsLocked(look.nameFromAddress, look.now) || IsLocked(look.address, look.now) ||
           (!Known(look) && IsLocked(look.name, look.now));
}

std::vector<CountKey> GuessLimits::ReserveKeys(const QString& name, const QString& address, bool known)
{
    std::vector<CountKey> keys = {{CountKind::NameFromAddress, PairKey(name, address)},
                                  {CountKind::Address, address}};
    // A known address is held by its own counts alone, and its failures do not count towards
    // the lock of the strangers.
    if (!known)
        keys.push_back({CountKind::Name, name});
    return keys;
}

bool GuessLimits::Reserve(const QString& name, const QString& address, bool known)
{
    const int limits[] = {m_policy.accountFailures, m_policy.addressFailures, m_policy.NameFailures()};
    StoreTime when{};
    const bool reserved = m_store.ChangeCounts(ReserveKeys(name, address, known),
                                               [&](StoreTime now, std::vector<CountRow>& rows) {
                                                   when = now;
                                                   for (const CountRow& row : rows) {
                                                       if (IsLocked(row, now))
                                                           return false;
                                                   }
                                                   for (size_t i = 0; i < rows.size(); ++i)
                                                       CountFailure(rows[i], limits[i], now);
                                                   return true;
                                               });
    if (reserved && ++m_failures % kFailuresPerSweep == 0)
        m_store.ForgetCounts(when - kMemory);
    return reserved;
}

void GuessLimits::Passed(const QString& name, const QString& address, const CheckLook& look)
{
    m_store.ChangeCounts(ReserveKeys(name, address, Known(look)), [](StoreTime, std::vector<CountRow>& rows) {
        rows[0] = {};
        for (size_t i = 1; i < rows.size(); ++i)
            GiveBack(rows[i]);
        return true;
    });
    RememberIfNeeded(name, address, look);
}

void GuessLimits::Confirmed(const QString& name, const QString& address, const CheckLook& look)
{
    if (!look.nameFromAddress.Empty()) {
        m_store.ChangeCounts({{CountKind::NameFromAddress, PairKey(name, address)}},
                             [](StoreTime, std::vector<CountRow>& rows) {
                                 rows[0] = {};
                                 return true;
                             });
    }
    RememberIfNeeded(name, address, look);
}

bool GuessLimits::NeedsRemembering(const CheckLook& look)
{
    return !look.passedFromAddress || look.now - *look.passedFromAddress >= kRefreshKnown;
}

void GuessLimits::RememberIfNeeded(const QString& name, const QString& address, const CheckLook& look)
{
    if (NeedsRemembering(look))
        m_store.RememberAddress(name, address, kMaxKnownAddresses);
}

bool GuessLimits::TakeSignUp(const QString& address)
{
    if (m_policy.signUpsPerAddress <= 0 || m_policy.signUpsPerHour <= 0)
        return false;
    return m_store.ChangeCounts({{CountKind::SignUps, address}, {CountKind::AllSignUps, kAllAddresses}},
                                [this](StoreTime now, std::vector<CountRow>& rows) {
                                    return TakeOne(rows[0], m_policy.signUpsPerAddress, kSignUpDay, now) &&
                                           TakeOne(rows[1], m_policy.signUpsPerHour, kSignUpHour, now);
                                });
}

void GuessLimits::ReturnSignUp(const QString& address)
{
    m_store.ChangeCounts({{CountKind::SignUps, address}, {CountKind::AllSignUps, kAllAddresses}},
                         [](StoreTime, std::vector<CountRow>& rows) {
                             for (CountRow& row : rows)
                                 row.count = std::max(row.count - 1, 0);
                             return true;
                         });
}
