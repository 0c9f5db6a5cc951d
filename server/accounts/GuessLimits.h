#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <shared_mutex>

// How many guesses and sign-ups the service allows before it says no for a while.
struct GuessPolicy
{
    // Failures of one name over all addresses before the name is locked for everyone: far more
    // than an owner mistypes in a day, and it bounds guessing spread over many addresses.
    static constexpr int kNameFailuresOverAllAddresses = 50;

    int accountFailures = 5;   // failed checks of one account name from one address before a lock
    int addressFailures = 30;  // failed checks from one client address before it is locked
    int signUpsPerAddress = 5; // sign-ups from one client address in a day

    // Never below the limit from one address, which would make that one meaningless.
    int NameFailures() const { return std::max(kNameFailuresOverAllAddresses, accountFailures); }
};

// Counts failed checks of passwords and security answers per account name from each client
// address, per account name over all addresses, and per address; and sign-ups per address.
// A name's failures from one address lock the name for that address only, so that strangers
// cannot lock an owner out; the higher count over all addresses locks it for everyone. Each
// count locks at its limit for a minute, and each failure after a lock doubles the next one,
// up to an hour. Failures are forgotten a day after the last one. A passed check clears the
// name's count from that address, not the others (the owner's login must not free guessers
// elsewhere, and an attacker with an account of their own must not clear an address's count).
// Names are counted whether an account has them or not, so a lock tells nothing about which
// names exist. Safe to use from many threads; a check that finds nothing recorded takes no lock.
class GuessLimits
{
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` is the clock (tests give their own).
    explicit GuessLimits(GuessPolicy policy, Now now = &Clock::now);

    // False while the name is locked for the address or for everyone, or the address is
    // locked: the check is then not even made.
    bool MayTry(const QString& name, const QString& address);
    void Failed(const QString& name, const QString& address);
    void Passed(const QString& name, const QString& address);
    // Takes one of the address's sign-ups of the day; false when none is left.
    bool TakeSignUp(const QString& address);
    // Gives back a sign-up that did not happen.
    void ReturnSignUp(const QString& address);
    // The locks in force now: of a name from one address, of a name, of an address.
    qint64 LocksInForce();

    // The key of a name's count from one address (an address holds no "/").
    static QString PairKey(const QString& name, const QString& address) { return address + u'/' + name; }

private:
    struct Record
    {
        int count = 0;
        Clock::time_point last;        // the last failure, or the start of the sign-up day
        Clock::time_point lockedUntil; // for failures
    };
    using Table = QHash<QString, Record>;

    static bool Locked(const Table& table, const QString& key, Clock::time_point now);
    static void CountFailure(Table& table, const QString& key, int limit, Clock::time_point now);
    // Makes room for one more record.
    static void Bound(Table& table, Clock::time_point now);

    const GuessPolicy m_policy;
    const Now m_now;
    std::shared_mutex m_mutex;
    Table m_pairs; // key: PairKey
    Table m_names;
    Table m_addresses;
    Table m_signUps;
    std::atomic<bool> m_anyFailures{false};
};
