#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <chrono>
#include <shared_mutex>

// How many guesses and sign-ups the service allows before it says no for a while.
struct GuessPolicy
{
    int accountFailures = 5;   // failed checks of one account name before it is locked
    int addressFailures = 30;  // failed checks from one client address before it is locked
    int signUpsPerAddress = 5; // sign-ups from one client address in a day
};

// Counts failed checks of passwords and security answers per account name and per client
// address, and sign-ups per address. A name or an address that reaches its limit is locked for
// a minute; each failure after a lock doubles the next one, up to an hour. Failures are
// forgotten a day after the last one, and a passed check clears the name's count (not the
// address's, or an attacker with an account of their own could clear it at will). Names are
// counted whether an account has them or not, so a lock tells nothing about which names exist.
// Safe to use from many threads; a check that finds nothing recorded takes no lock.
class GuessLimits
{
public:
    using Clock = std::chrono::steady_clock;

    explicit GuessLimits(GuessPolicy policy);

    // False while the name or the address is locked: the check is then not even made.
    bool MayTry(const QString& name, const QString& address);
    void Failed(const QString& name, const QString& address);
    void Passed(const QString& name);
    // Takes one of the address's sign-ups of the day; false when none is left.
    bool TakeSignUp(const QString& address);
    // Gives back a sign-up that did not happen.
    void ReturnSignUp(const QString& address);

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
    std::shared_mutex m_mutex;
    Table m_names;
    Table m_addresses;
    Table m_signUps;
    std::atomic<bool> m_anyFailures{false};
};
