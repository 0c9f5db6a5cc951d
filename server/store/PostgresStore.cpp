#include "server/store/PostgresStore.h"

#include "server/accounts/SecretHash.h"
#include "server/store/PgSchema.h"

#include <string>

namespace {

// The answer gets its own salt, derived so that one stored salt serves both hashes.
QByteArray AnswerSalt(const QByteArray& salt)
{
    return salt + QByteArrayLiteral("answer");
}

// Digests remembered as passed; past this many the memory starts afresh (each entry is one
// slow hash away from coming back).
constexpr qsizetype kMaxVerified = 100'000;
// Failures between two sweeps of the records that no longer lock anything.
constexpr quint32 kFailuresPerPrune = 1000;

enum GuessKind : qint64
{
    kName = 0,
    kAddress = 1,
    kNameFromAddress = 3
};

const PgStatement kLoad{"load",
                        "SELECT salt, digest_hash, member_balance, group_balance, page_size, batch_size,"
                        " in_use::int FROM accounts WHERE name = $1"};
const PgStatement kLoadQuestion{"load_question",
                                "SELECT salt, question, answer_hash FROM accounts WHERE name = $1"};
const PgStatement kExists{"exists", "SELECT 1 FROM accounts WHERE name = $1"};
const PgStatement kInsert{
    "insert", "INSERT INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance,"
              " group_balance, page_size, batch_size) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
              " ON CONFLICT (name) DO NOTHING RETURNING 1"};
const PgStatement kSetDigest{
    "set_digest", "UPDATE accounts SET digest_hash = $2 WHERE name = $1 AND salt = $3 RETURNING 1"};
const PgStatement kSetInUse{"set_in_use", "UPDATE accounts SET in_use = $2 WHERE name = $1 RETURNING 1"};
// The row is locked by the inner select, so two charges of one account, from any servers, are
// worked out one after the other against the balance the first left.
const PgStatement kTakeMembers{"take_members",
                               "UPDATE accounts AS a SET member_balance = a.member_balance - t.taken"
                               " FROM (SELECT name, least(member_balance, $2::bigint) AS taken FROM accounts "
                               "WHERE name = $1 FOR UPDATE) AS t"
                               " WHERE a.name = t.name AND t.taken > 0 RETURNING t.taken"};
const PgStatement kTakeGroups{"take_groups",
                              "UPDATE accounts AS a SET group_balance = a.group_balance - t.taken"
                              " FROM (SELECT name, least(group_balance, $2::bigint) AS taken FROM accounts "
                              "WHERE name = $1 FOR UPDATE) AS t"
                              " WHERE a.name = t.name AND t.taken > 0 RETURNING t.taken"};

// Whether the name (for everyone or from this address) or the address is locked, whether the
// name has failures from this address on record, and the account of that name if there is one:
// a login asks all of it at once.
const PgStatement kGuessState{
    "guess_state",
    "SELECT g.locked, g.failures, a.salt, a.digest_hash, a.member_balance, a.group_balance, a.page_size,"
    " a.batch_size, a.in_use::int FROM (SELECT coalesce(bool_or(locked_until > now()), false)::int AS locked,"
    " coalesce(bool_or(kind = 3), false)::int AS failures"
    " FROM guesses WHERE (kind = 0 AND key = $1) OR (kind = 1 AND key = $2) OR (kind = 3 AND key = $3)) AS g"
    " LEFT JOIN accounts AS a ON a.name = $1"};
const PgStatement kLocks{"locks", "SELECT count(*) FROM guesses WHERE kind <> 2 AND locked_until > now()"};
// A failure counts from 1 again a day after the last one; reaching the limit ($3) locks for a
// minute, and each failure after that doubles the lock, up to an hour.
const std::string kNextCount = "(CASE WHEN now() - g.last >= interval '1 day' THEN 1 ELSE g.count + 1 END)";
const std::string kFailureSql =
    "INSERT INTO guesses AS g (kind, key, count, last, locked_until) VALUES ($1, $2, 1, now(),"
    " CASE WHEN $3::int <= 1 THEN now() + interval '1 minute' ELSE '-infinity' END)"
    " ON CONFLICT (kind, key) DO UPDATE SET count = " +
    kNextCount + ", last = now(), locked_until = CASE WHEN " + kNextCount +
    " >= $3::int THEN now() + least(interval '1 minute' * power(2, least(" + kNextCount +
    " - $3::int, 6)), interval '1 hour') ELSE g.locked_until END";
const PgStatement kFailure{"failure", kFailureSql.c_str()};
const PgStatement kPassed{"passed", "DELETE FROM guesses WHERE kind = 3 AND key = $1"};
const PgStatement kTakeSignUp{
    "take_sign_up",
    "INSERT INTO guesses AS g (kind, key, count, last, locked_until) VALUES (2, $1, 1, now(), '-infinity')"
    " ON CONFLICT (kind, key) DO UPDATE SET"
    " count = CASE WHEN g.count = 0 OR now() - g.last >= interval '1 day' THEN 1 ELSE g.count + 1 END,"
    " last = CASE WHEN g.count = 0 OR now() - g.last >= interval '1 day' THEN now() ELSE g.last END"
    " WHERE g.count < $2::int OR now() - g.last >= interval '1 day' RETURNING count"};
const PgStatement kReturnSignUp{
    "return_sign_up", "UPDATE guesses SET count = count - 1 WHERE kind = 2 AND key = $1 AND count > 0"};
const PgStatement kPrune{
    "prune", "DELETE FROM guesses WHERE last < now() - interval '1 day' AND locked_until <= now()"};

// An account row as the statements above give it from `column` on: salt, digest hash, balances,
// sizes, in use.
struct AccountRow
{
    bool found = false;
    QByteArray salt;
    QByteArray digestHash;
    Account account;
};

AccountRow ReadAccount(const PgResult& result, const QString& name, int column)
{
    AccountRow row;
    if (result.Rows() != 1 || result.IsNull(0, column))
        return row;
    row.found = true;
    row.salt = result.Bytes(0, column);
    row.digestHash = result.Bytes(0, column + 1);
    row.account.name = name;
    row.account.limits = {result.Int(0, column + 2), result.Int(0, column + 3),
                          static_cast<int>(result.Int(0, column + 4)),
                          static_cast<int>(result.Int(0, column + 5))};
    row.account.inUse = result.Int(0, column + 6) != 0;
    return row;
}

// What the last MayGuess of this thread found for a name: the check that follows at once uses
// the account read with it (read for this request, never kept for another), and a pass need
// not clear a name that had no failures on record a moment ago.
struct LastLook
{
    QString name;
    bool failures = true;
    std::optional<AccountRow> row; // taken by the check that follows
};
thread_local LastLook t_lastLook;

// Any other call comes between a look and its check: the row read then may be out of date.
void ForgetLook()
{
    t_lastLook.row.reset();
}

} // namespace

PostgresStore::PostgresStore(const QString& uri, int connections, const GuessPolicy& policy)
    : m_uri(uri), m_policy(policy), m_dummySalt(NewSalt()), m_pool(uri, connections)
{}

PostgresStore::~PostgresStore() = default;

quint64 PostgresStore::Prepare(const CategoryTable& categories, const DemoOptions& demo)
{
    // Start-up may wait for another server's filling, however long it takes.
    PgConnection connection(m_uri, {std::chrono::seconds(5), std::chrono::milliseconds(0)});
    return PrepareDatabase(
        connection, categories, demo,
        [this, &connection](const QString& name, const QString& digest, const AccountLimits& limits) {
            PutOn(connection, name, digest, limits);
        });
}

void PostgresStore::ForEachGroup(const std::function<void(const StoredGroup&)>& add)
{
    PgConnection connection(m_uri, {std::chrono::seconds(5), std::chrono::milliseconds(0)});
    LoadGroups(connection, add);
}

std::optional<Account> PostgresStore::Authenticate(const QString& name, const QString& digest)
{
    std::optional<AccountRow> looked;
    if (t_lastLook.name == name)
        looked.swap(t_lastLook.row);
    const AccountRow row = looked ? *looked : ReadAccount(m_pool.Run(kLoad, PgParams().Add(name)), name, 0);
    if (!row.found) {
        SlowHash(digest, m_dummySalt);
        return std::nullopt;
    }
    const QByteArray& salt = row.salt;
    const QByteArray& digestHash = row.digestHash;
    const Account& account = row.account;
    const QByteArray quick = QuickHash(digest, salt);
    {
        std::lock_guard lock(m_verifiedMutex);
        const auto it = m_verified.constFind(name);
        if (it != m_verified.cend() && it->against == digestHash && SameBytes(it->quick, quick))
            return account;
    }
    if (!SameBytes(SlowHash(digest, salt), digestHash))
        return std::nullopt;
    std::lock_guard lock(m_verifiedMutex);
    if (m_verified.size() >= kMaxVerified)
        m_verified.clear();
    m_verified.insert(name, {digestHash, quick});
    return account;
}

bool PostgresStore::SignUp(const QString& name, const QString& digest, const QString& question,
                           const QString& answer, const AccountLimits& limits)
{
    ForgetLook();
    // A taken name is refused before anything is hashed; two sign-ups of one name at once are
    // settled by the insert.
    if (m_pool.Run(kExists, PgParams().Add(name)).Rows() > 0)
        return false;
    const QByteArray salt = NewSalt();
    PgParams params;
    params.Add(name).AddBytes(salt).AddBytes(SlowHash(digest, salt)).Add(question);
    params.AddBytes(SlowHash(answer, AnswerSalt(salt))).Add(limits.memberBalance).Add(limits.groupBalance);
    params.Add(qint64{limits.pageSize}).Add(qint64{limits.batchSize});
    return m_pool.Run(kInsert, params).Rows() == 1;
}

void PostgresStore::PutOn(PgConnection& connection, const QString& name, const QString& digest,
                          const AccountLimits& limits)
{
    // A new account has no question, so no answer is ever checked against its answer hash.
    static const PgStatement put{
        "put",
        "INSERT INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance, group_balance,"
        " page_size, batch_size) VALUES ($1, $2, $3, '', $4, $5, $6, $7, $8)"
        " ON CONFLICT (name) DO UPDATE SET salt = excluded.salt, digest_hash = excluded.digest_hash,"
        " member_balance = excluded.member_balance, group_balance = excluded.group_balance,"
        " page_size = excluded.page_size, batch_size = excluded.batch_size"};
    const QByteArray salt = NewSalt();
    PgParams params;
    params.Add(name).AddBytes(salt).AddBytes(SlowHash(digest, salt)).AddBytes(NewSalt());
    params.Add(limits.memberBalance)
        .Add(limits.groupBalance)
        .Add(qint64{limits.pageSize})
        .Add(qint64{limits.batchSize});
    connection.Run(put, params);
}

void PostgresStore::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    ForgetLook();
    PutOn(*m_pool.Acquire(), name, digest, limits);
}

bool PostgresStore::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                  const QString& newDigest)
{
    ForgetLook();
    const PgResult row = m_pool.Run(kLoadQuestion, PgParams().Add(name));
    const bool found = row.Rows() == 1;
    const QByteArray salt = found ? row.Bytes(0, 0) : QByteArray();
    // The answer is hashed whatever else is wrong, against nothing if need be.
    const bool askable = found && !row.Text(0, 1).isEmpty() && row.Text(0, 1) == question;
    const bool answered = SameBytes(SlowHash(answer, AnswerSalt(askable ? salt : m_dummySalt)),
                                    found ? row.Bytes(0, 2) : QByteArray());
    if (!askable || !answered)
        return false;
    // Against the salt read: a Put in between gave the account a new salt and password.
    PgParams params;
    params.Add(name).AddBytes(SlowHash(newDigest, salt)).AddBytes(salt);
    return m_pool.Run(kSetDigest, params).Rows() == 1;
}

qint64 PostgresStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    ForgetLook();
    if (wanted <= 0)
        return 0;
    const PgResult taken = m_pool.Run(kind == BalanceKind::Members ? kTakeMembers : kTakeGroups,
                                      PgParams().Add(name).Add(wanted));
    return taken.Rows() == 1 ? taken.Int(0, 0) : 0;
}

bool PostgresStore::SetInUse(const QString& name, bool inUse)
{
    ForgetLook();
    const QString value = inUse ? QStringLiteral("true") : QStringLiteral("false");
    return m_pool.Run(kSetInUse, PgParams().Add(name).Add(value)).Rows() == 1;
}

bool PostgresStore::MayGuess(const QString& name, const QString& address)
{
    const PgResult state =
        m_pool.Run(kGuessState, PgParams().Add(name).Add(address).Add(GuessLimits::PairKey(name, address)));
    const bool locked = state.Int(0, 0) != 0;
    t_lastLook = {name, state.Int(0, 1) != 0,
                  locked ? std::nullopt : std::optional(ReadAccount(state, name, 2))};
    return !locked;
}

void PostgresStore::GuessFailed(const QString& name, const QString& address)
{
    m_pool.Run(kFailure, PgParams()
                             .Add(qint64{kNameFromAddress})
                             .Add(GuessLimits::PairKey(name, address))
                             .Add(qint64{m_policy.accountFailures}));
    m_pool.Run(kFailure, PgParams().Add(qint64{kName}).Add(name).Add(qint64{m_policy.NameFailures()}));
    m_pool.Run(kFailure, PgParams().Add(qint64{kAddress}).Add(address).Add(qint64{m_policy.addressFailures}));
    t_lastLook.failures = true;
    Prune();
}

void PostgresStore::GuessPassed(const QString& name, const QString& address)
{
    if (t_lastLook.name == name && !t_lastLook.failures)
        return;
    m_pool.Run(kPassed, PgParams().Add(GuessLimits::PairKey(name, address)));
}

bool PostgresStore::TakeSignUp(const QString& address)
{
    ForgetLook();
    if (m_policy.signUpsPerAddress <= 0)
        return false;
    return m_pool.Run(kTakeSignUp, PgParams().Add(address).Add(qint64{m_policy.signUpsPerAddress})).Rows() ==
           1;
}

void PostgresStore::ReturnSignUp(const QString& address)
{
    ForgetLook();
    m_pool.Run(kReturnSignUp, PgParams().Add(address));
}

void PostgresStore::Prune()
{
    if (++m_failures % kFailuresPerPrune == 0)
        m_pool.Run(kPrune);
}

qint64 PostgresStore::LocksInForce()
{
    ForgetLook();
    return m_pool.Run(kLocks, PgParams()).Int(0, 0);
}
