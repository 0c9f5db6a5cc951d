#pragma once

#include "server/accounts/GuessLimits.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CategoryTable;
struct DemoOptions;

// Balances and sizes that an account starts with (sign-up) or is given (demo and --account).
struct AccountLimits
{
    qint64 memberBalance = 0;
    qint64 groupBalance = 0;
    int pageSize = 20;
    int batchSize = 5;
};

struct Account
{
    QString name;
    AccountLimits limits;
    bool inUse = false;
};

enum class BalanceKind
{
    Members,
    Groups
};

// A group as stored; the search index makes its reply record.
struct StoredGroup
{
    qint64 number = 0;
    int category = 0;
    int subcategory = 0;
    QString name;
    QString intro;
};

// Everything the server keeps: accounts and their balances, the groups, and the counts of
// guesses and sign-ups. The pages see only this, so they do not know where it is kept.
//
// Every call may block (on a file, a database, a slow hash): the server makes them from its
// worker pool, never from the threads that drive connections. Every call is safe from many
// threads at once, and every change is durable before the call returns, so a reply sent after
// it never tells of something a crash could undo. Failures of the store itself throw
// DatabaseError; bad input never does.
class Store
{
public:
    virtual ~Store() = default;

    // Creates what is missing; fills an empty store with demo groups and accounts (once, also
    // with several servers starting at once). Gives the data set's seed.
    virtual quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo) = 0;
    // Calls `add` for every group, in the order they were stored.
    virtual void ForEachGroup(const std::function<void(const StoredGroup&)>& add) = 0;

    // Nothing for an unknown name or a digest that does not match; both cost one slow hash.
    virtual std::optional<Account> Authenticate(const QString& name, const QString& digest) = 0;
    // False when the name is taken; then nothing is hashed.
    virtual bool SignUp(const QString& name, const QString& digest, const QString& question,
                        const QString& answer, const AccountLimits& limits) = 0;
    // Sets the account's password digest, or creates the account; replaces its limits either way.
    virtual void Put(const QString& name, const QString& digest, const AccountLimits& limits) = 0;
    // False unless name, question and answer all match; every refusal costs one slow hash.
    virtual bool ResetPassword(const QString& name, const QString& question, const QString& answer,
                               const QString& newDigest) = 0;
    // Takes up to `wanted` from the balance, never below 0; gives what was taken, once stored.
    virtual qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) = 0;
    // False for an unknown name.
    virtual bool SetInUse(const QString& name, bool inUse) = 0;

    // False while `name` is locked for guesses from `address`: the check is then not made.
    virtual bool MayGuess(const QString& name, const QString& address) = 0;
    // Counts a failed check of a password or security answer.
    virtual void GuessFailed(const QString& name, const QString& address) = 0;
    // A check that passed: clears the name's count from that address (see GuessLimits).
    virtual void GuessPassed(const QString& name, const QString& address) = 0;
    // Takes one of the address's sign-ups of the day; false when none is left.
    virtual bool TakeSignUp(const QString& address) = 0;
    // Gives back a sign-up that did not happen.
    virtual void ReturnSignUp(const QString& address) = 0;

    // The guessing locks in force now: names locked for everyone, addresses, and names locked
    // for one address. Asks the data file or the database, so an answer also tells that the
    // store answers.
    virtual qint64 LocksInForce() = 0;
};

// The store at `location`: a PostgreSQL connection URI (postgresql:// or postgres://), served
// through up to `connections` connections, or else a data file's path (made with its folder if
// missing).
std::unique_ptr<Store> OpenStore(const QString& location, const GuessPolicy& guesses, int connections = 1);
// True for a PostgreSQL connection URI.
bool IsDatabaseUri(const QString& location);
// `location` as it may be printed: a URI without its password.
QString PrintableLocation(const QString& location);
