#pragma once

#include "server/store/Store.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>

// How many guesses and sign-ups the service allows before it says no for a while.
struct GuessPolicy
{
    // Failures of one name over all addresses before the name is locked for every address that
    // is not one of its known ones: far more than an owner mistypes in a day, and it bounds
    // guessing spread over many addresses.
    static constexpr int kNameFailuresOverAllAddresses = 50;
    // Sign-ups from all addresses in an hour, by default: each new account comes with free
    // balances, and many addresses (a block of IPv6 ones) would otherwise make as many accounts
    // as they like. Well above what the service's real users sign up in an hour.
    static constexpr int kSignUpsPerHour = 100;

    int accountFailures = 5;              // failed checks of one account name from one address before a lock
    int addressFailures = 30;             // failed checks from one client address before it is locked
    int signUpsPerAddress = 5;            // sign-ups from one client address in a day
    int signUpsPerHour = kSignUpsPerHour; // sign-ups from all addresses in an hour

    // Never below the limit from one address, which would make that one meaningless.
    int NameFailures() const { return std::max(kNameFailuresOverAllAddresses, accountFailures); }
};

// The rules of guessing, over the counts a Store keeps. Counts failed checks of passwords and
// security answers per account name from each client address, per account name over all
// addresses, and per address; and sign-ups per address and over all addresses.
//
// A name's failures from one address lock the name for that address only. The higher count
// over all addresses locks the name for every address but its known ones: those that passed a
// check of the name within kKnownFor. So strangers, however many addresses they have, cannot
// lock an owner out, and a stranger with the right password is refused while the lock lasts.
// Each count locks at its limit for a minute, and each failure after a lock doubles the next
// one, up to an hour; failures are forgotten a day after the last one. A passed check clears
// the name's count from that address, not the others (the owner's login must not free
// guessers elsewhere, and an attacker with an account of their own must not clear an
// address's count). Names are counted whether an account has them or not, so a lock tells
// nothing about which names exist.
//
// A check is counted as failed before it is made (Reserve), in the same atomic step that finds
// it allowed, and given back if it passes: however many checks run at once, no more are made
// than the limits allow.
class GuessLimits
{
public:
    // How long an address that passed a check of a name stays one of its known addresses.
    static constexpr std::chrono::hours kKnownFor{24 * 30};
    // Known addresses kept per name, the most recent: an owner uses a few (home, work, phone,
    // a changing IPv6 address now and then); more would let someone who once knew the password
    // keep a long list of addresses that escape the lock over all addresses.
    static constexpr int kMaxKnownAddresses = 16;

    GuessLimits(Store& store, GuessPolicy policy);

    // Whether a check found by `look` is one from a known address of the name.
    static bool Known(const CheckLook& look);
    // True while the name is locked for the address (or for everyone but its known addresses),
    // or the address is locked: the check is then not made.
    bool Locked(const CheckLook& look) const;
    // Counts a check as failed if it may be made now; false when it may not.
    bool Reserve(const QString& name, const QString& address, bool known);
    // A reserved check passed: gives back what Reserve counted and clears the name's count from
    // the address.
    void Passed(const QString& name, const QString& address, const CheckLook& look);
    // A check passed without a reservation (a digest known to be right): clears the name's
    // count from the address if there is one.
    void Confirmed(const QString& name, const QString& address, const CheckLook& look);
    // Whether a check that passes now notes the address among the name's known ones (a write
    // of the store), not only the time of its last pass.
    static bool NeedsRemembering(const CheckLook& look);
    // Takes one of the address's sign-ups of the day and one of the hour's over all addresses;
    // false when either is used up.
    bool TakeSignUp(const QString& address);
    // Gives back a sign-up that did not happen.
    void ReturnSignUp(const QString& address);

    // The key of a name's count from one address (an address holds no "/").
    static QString PairKey(const QString& name, const QString& address) { return address + u'/' + name; }
    // The keys a reserved check counts under.
    static std::vector<CountKey> ReserveKeys(const QString& name, const QString& address, bool known);

private:
    void RememberIfNeeded(const QString& name, const QString& address, const CheckLook& look);

    Store& m_store;
    const GuessPolicy m_policy;
    std::atomic<quint32> m_failures{0};
};
