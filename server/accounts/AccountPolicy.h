#pragma once

#include "server/accounts/GuessLimits.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the service does with accounts, over the rows of a Store: password digests and
// security answers kept as salted slow hashes, a digest that passed once known by a quick hash,
// and the guessing limits.
//
// Every refused check costs the same work, whatever its reason (an unknown name, a wrong
// password, a name without a security question): one look at the store, a reservation of the
// guess, one slow hash, and no more, so that neither the time of a refusal nor the store's
// traffic tells which names exist. Safe to use from many threads.
class AccountPolicy
{
public:
    enum class Outcome
    {
        Passed,
        Refused,
        Locked // refused without a check
    };
    struct Check
    {
        Outcome outcome = Outcome::Refused;
        std::optional<Account> account; // when passed
    };
    enum class SignUpOutcome
    {
        Done,
        Taken,   // nothing was hashed and no sign-up counted
        NoneLeft // the address's sign-ups of the day, or all addresses' of the hour, are used up
    };

    AccountPolicy(Store& store, GuessPolicy guesses);

    // The account, if `digest` is its password's from `address`.
    Check Authenticate(const QString& name, const QString& digest, const QString& address);
    // Authenticate, when it can be told without a slow hash and without waiting for the store (a
    // store that answers the look from memory): a lock, or a digest that passed before whose
    // confirmation writes nothing but counts in memory. Nothing when it cannot be told so; then
    // nothing was changed, and Authenticate is to be asked on a thread that may block.
    std::optional<Check> QuickAuthenticate(const QString& name, const QString& digest,
                                           const QString& address);
    // Sets the account's password to `newDigest` if question and answer are its own.
    Outcome ResetPassword(const QString& name, const QString& question, const QString& answer,
                          const QString& newDigest, const QString& address);
    SignUpOutcome SignUp(const QString& name, const QString& digest, const QString& question,
                         const QString& answer, const AccountLimits& limits, const QString& address);
    // Sets the account's password digest, or creates the account; replaces its limits either way.
    void Put(const QString& name, const QString& digest, const AccountLimits& limits);

    // A new account's row: fresh salt, the digest and (if there is a question) the answer hashed.
    static AccountRow NewRow(const QString& name, const QString& digest, const QString& question,
                             const QString& answer, const AccountLimits& limits);

private:
    // The slow part of a check: reserves the guess, hashes, and on a pass remembers the digest.
    Check SlowCheck(const QString& name, const QString& digest, const QString& address, const CheckLook& look,
                    const QByteArray& salt, const QByteArray& quick);
    // True when `quick` is the quick hash of a digest that passed against `digestHash`.
    bool KnownDigest(const QString& name, const QByteArray& digestHash, const QByteArray& quick);
    void RememberDigest(const QString& name, const QByteArray& digestHash, const QByteArray& quick);

    Store& m_store;
    GuessLimits m_guesses;
    // Hashed against when there is no account or no question, so that a refusal costs the same
    // whatever its reason.
    const QByteArray m_dummySalt;

    // Digests that passed the slow hash, as quick hashes, with the stored hash they passed
    // against: a reset changes the stored hash, so a check that raced the reset cannot keep the
    // old password working, and a reset through another server ends the mark too.
    struct Verified
    {
        QByteArray against;
        QByteArray quick;
    };
    std::mutex m_verifiedMutex;
    QHash<QString, Verified> m_verified;

    // Checks of one digest for one name from one address that run at once are one check: the
    // program's workers log in together, and each would otherwise reserve a guess of its own, so
    // that a few of them would find the name locked by the others' reservations.
    struct Flight
    {
        std::condition_variable landed;
        bool done = false;
        Check result;
        std::exception_ptr error; // the store failed under the check
    };
    std::mutex m_flightsMutex;
    QHash<QByteArray, std::shared_ptr<Flight>> m_flights;
};
