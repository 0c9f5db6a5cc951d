#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

// An account as stored. The secrets are salted slow hashes, made above the store (AccountPolicy);
// the answer's hash is made with a salt derived from `salt`.
struct AccountRow
{
    Account account;
    QByteArray salt;
    QByteArray digestHash;
    QString question; // empty: the account has none, so it cannot be reset
    QByteArray answerHash;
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

// The store's clock: a PostgreSQL store gives the database's, so that servers on one database
// count by one clock.
using StoreClock = std::chrono::system_clock;
using StoreTime = std::chrono::time_point<StoreClock, std::chrono::microseconds>;

// What a count of failed checks or of sign-ups is kept under. The numbers are stored.
enum class CountKind : int
{
    Name = 0,            // failed checks of a name over all addresses; key: the name
    Address = 1,         // failed checks from an address under any names; key: the address
    SignUps = 2,         // sign-ups from an address; key: the address
    NameFromAddress = 3, // failed checks of a name from one address; key: "ADDRESS/NAME"
    AllSignUps = 4       // sign-ups from all addresses; key: "*"
};

struct CountKey
{
    CountKind kind = CountKind::Name;
    QString key;
    bool operator==(const CountKey&) const = default;
};

// One count as stored; an empty one (nothing counted, never locked) is not kept.
struct CountRow
{
    int count = 0;
    StoreTime last{};        // the last failure, or the start of the sign-up span
    StoreTime lockedUntil{}; // for failures
    bool operator==(const CountRow&) const = default;
    bool Empty() const { return count == 0 && lockedUntil == StoreTime{}; }
};

// What a check reads before it is made, in one read: the account of the name (if any), the
// counts that can lock the name for the address, and when the address last passed a check of
// the name (if it is one of the name's known addresses).
struct CheckLook
{
    StoreTime now{};
    std::optional<AccountRow> account;
    CountRow nameFromAddress;
    CountRow name;
    CountRow address;
    std::optional<StoreTime> passedFromAddress;
};

// Everything the server keeps, as rows: accounts and their balances, the groups, counts of
// failed checks and sign-ups, and the addresses that passed a check of each name. What the
// rows mean (hashing, limits, locks) is decided above the store, once for every kind of store
// (server/accounts/).
//
// Every call may block (on a file, a database): the server makes them from its worker pool,
// never from the threads that drive connections, save those that a store answers from memory
// (LookInMemory). Every call is safe from many threads at once, and every change is
// durable before the call returns (TakeThen tells when), so a reply sent after it never tells
// of something a crash could undo. Failures of the store itself throw DatabaseError.
class Store
{
public:
    virtual ~Store() = default;

    // Creates what is missing; fills an empty store with demo groups and the accounts given
    // (once, also with several servers starting at once). Gives the data set's seed.
    virtual quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo,
                            const std::vector<AccountRow>& demoAccounts) = 0;
    // Calls `add` for every group, in the order they were stored.
    virtual void ForEachGroup(const std::function<void(const StoredGroup&)>& add) = 0;

    virtual std::optional<AccountRow> ReadAccount(const QString& name) = 0;
    // False when the name is taken; then nothing changes.
    virtual bool InsertAccount(const AccountRow& row) = 0;
    // Inserts the row, or gives the account of that name the row's salt, digest hash and
    // limits (its question, answer and in-use mark stay).
    virtual void PutAccount(const AccountRow& row) = 0;
    // Sets the digest hash of an account whose salt is still `salt`; false otherwise (a Put in
    // between gave it a new salt and password).
    virtual bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) = 0;
    // Takes up to `wanted` from the balance, never below 0; gives what was taken, once stored.
    virtual qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) = 0;
    // Called once a change is stored (with null), or with the failure once it was undone.
    using Stored = std::function<void(std::exception_ptr)>;
    // Take without waiting for the write: gives what was taken at once and tells `stored` when
    // that is durable. `stored` runs on this thread before the call returns or later on the
    // store's writer, so it must not block. A failure that comes at once throws DatabaseError
    // (nothing was taken, `stored` is not called). This default takes and stores before it
    // returns.
    virtual qint64 TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Stored& stored)
    {
        const qint64 taken = Take(name, kind, wanted);
        stored(nullptr);
        return taken;
    }
    // False for an unknown name.
    virtual bool SetInUse(const QString& name, bool inUse) = 0;

    // The account of `name` and the counts of a check of it from `address` (keys as CountKind
    // says), in one read.
    virtual CheckLook Look(const QString& name, const QString& address) = 0;
    // Look, when the store answers it from memory (the account read before, the counts kept in
    // memory) without waiting for a file or a database; nothing otherwise. A store that answers
    // so also changes counts in memory (ChangeCounts), and TakeThen of such an account waits for
    // nothing: a page may then run on a thread that must not block.
    virtual std::optional<CheckLook> LookInMemory(const QString&, const QString&) { return std::nullopt; }
    // One atomic step over the counts of `keys` (none twice): `change` gets the store's time and
    // the rows as stored (empty ones for keys without a row), and changes them; when it gives
    // true they are stored (empty rows removed) before any other step sees those keys. Gives
    // what `change` gave.
    using CountChange = std::function<bool(StoreTime now, std::vector<CountRow>& rows)>;
    virtual bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) = 0;
    // Removes the counts whose last change is before `before` and whose lock has ended.
    virtual void ForgetCounts(StoreTime before) = 0;
    // Notes that `address` passed a check of `name` now. A name keeps its `keep` most recent
    // addresses; an older one is dropped.
    virtual void RememberAddress(const QString& name, const QString& address, int keep) = 0;

    // The guessing locks in force now: names locked for everyone, addresses, and names locked
    // for one address. Asks the data file or the database, so an answer also tells that the
    // store answers.
    virtual qint64 LocksInForce() = 0;
};
