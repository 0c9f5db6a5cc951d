#include "server/store/PostgresStore.h"

#include "server/store/PgSchema.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <string>

namespace {

// A timestamp column as microseconds since 1970; never-set times ('-infinity' or none) as 0.
std::string Micros(const char* column)
{
    return std::string("coalesce((extract(epoch FROM greatest(") + column +
           ", 'epoch'::timestamptz)) * 1000000)::bigint, 0)";
}
// A parameter of microseconds since 1970 as a timestamp.
std::string Timestamp(const char* parameter)
{
    return std::string("to_timestamp(") + parameter + " / 1000000.0)";
}

const std::string kAccountColumns = "a.salt, a.digest_hash, a.question, a.answer_hash, a.member_balance,"
                                    " a.group_balance, a.page_size, a.batch_size, a.in_use::int";

const std::string kReadSql = "SELECT " + kAccountColumns + " FROM accounts AS a WHERE a.name = $1";
const PgStatement kRead{"read_account", kReadSql.c_str()};
const PgStatement kInsert{
    "insert", "INSERT INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance,"
              " group_balance, page_size, batch_size, in_use) VALUES ($1, $2, $3, $4, $5, $6, $7,"
              " $8, $9, $10::boolean) ON CONFLICT (name) DO NOTHING RETURNING 1"};
const PgStatement kPut{
    "put",
    "INSERT INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance, group_balance,"
    " page_size, batch_size) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
    " ON CONFLICT (name) DO UPDATE SET salt = excluded.salt, digest_hash = excluded.digest_hash,"
    " member_balance = excluded.member_balance, group_balance = excluded.group_balance,"
    " page_size = excluded.page_size, batch_size = excluded.batch_size"};
const PgStatement kSetDigest{
    "set_digest", "UPDATE accounts SET digest_hash = $2 WHERE name = $1 AND salt = $3 RETURNING 1"};
const PgStatement kSetInUse{"set_in_use", "UPDATE accounts SET in_use = $2 WHERE name = $1 RETURNING 1"};
// The row is locked by the inner select, so two charges of one account, from any servers, are
// worked out one after the other against the balance the first left. The transaction's id comes
// back with what was taken: with the mark that the charge leaves in the same transaction (put
// first, while the row is not yet locked), a charge whose commit goes unanswered learns from
// them whether it committed.
const PgStatement kTakeMembers{"take_members",
                               "UPDATE accounts AS a SET member_balance = a.member_balance - t.taken"
                               " FROM (SELECT name, least(member_balance, $2::bigint) AS taken FROM accounts "
                               "WHERE name = $1 FOR UPDATE) AS t"
                               " WHERE a.name = t.name AND t.taken > 0 RETURNING t.taken, txid_current()"};
const PgStatement kMark{"mark", "INSERT INTO charges (mark) VALUES ($1)"};
const PgStatement kMarked{"marked", "SELECT 1 FROM charges WHERE mark = $1"};
// Marks are read within a few seconds of their charge; older ones go now and then.
const PgStatement kPruneMarks{"prune_marks", "DELETE FROM charges WHERE made < now() - interval '1 minute'"};
// Charges between two sweeps of the old marks.
constexpr quint32 kChargesPerPrune = 10'000;
const PgStatement kTakeGroups{"take_groups",
                              "UPDATE accounts AS a SET group_balance = a.group_balance - t.taken"
                              " FROM (SELECT name, least(group_balance, $2::bigint) AS taken FROM accounts "
                              "WHERE name = $1 FOR UPDATE) AS t"
                              " WHERE a.name = t.name AND t.taken > 0 RETURNING t.taken, txid_current()"};

// $1 name, $2 address, $3 the name's key from the address: the database's time, the counts of
// the name from the address, of the name and of the address (count, last, locked until), the
// address's last pass of the name, and the account.
const std::string kLookSql = "SELECT " + Micros("now()") + ", coalesce(p.count, 0), " + Micros("p.last") +
                             ", " + Micros("p.locked_until") + ", coalesce(n.count, 0), " + Micros("n.last") +
                             ", " + Micros("n.locked_until") + ", coalesce(d.count, 0), " + Micros("d.last") +
                             ", " + Micros("d.locked_until") + ", k.passed IS NOT NULL, " +
                             Micros("k.passed") + ", " + kAccountColumns +
                             " FROM (SELECT 1) AS one"
                             " LEFT JOIN guesses AS p ON p.kind = 3 AND p.key = $3"
                             " LEFT JOIN guesses AS n ON n.kind = 0 AND n.key = $1"
                             " LEFT JOIN guesses AS d ON d.kind = 1 AND d.key = $2"
                             " LEFT JOIN known_addresses AS k ON k.name = $1 AND k.address = $2"
                             " LEFT JOIN accounts AS a ON a.name = $1";
const PgStatement kLook{"look", kLookSql.c_str()};
// Locks of failed checks in force (sign-up counts are never locked).
const PgStatement kLocks{"locks",
                         "SELECT count(*) FROM guesses WHERE kind IN (0, 1, 3) AND locked_until > now()"};

// The counts of a step: $1 kinds, $2 keys, as arrays. Missing rows are made empty first, so
// that every row can be locked; they are locked in one order, so that steps do not deadlock.
const PgStatement kEnsureCounts{
    "ensure_counts",
    "INSERT INTO guesses (kind, key, count, last, locked_until)"
    " SELECT kind, key, 0, 'epoch', 'epoch' FROM unnest($1::smallint[], $2::text[]) AS u(kind, key)"
    " ORDER BY kind, key COLLATE \"C\" ON CONFLICT (kind, key) DO NOTHING"};
const std::string kLockCountsSql = "SELECT " + Micros("now()") + ", kind, key, count, " + Micros("last") +
                                   ", " + Micros("locked_until") +
                                   " FROM guesses WHERE (kind, key) IN (SELECT * FROM unnest($1::smallint[],"
                                   " $2::text[])) ORDER BY kind, key COLLATE \"C\" FOR UPDATE";
const PgStatement kLockCounts{"lock_counts", kLockCountsSql.c_str()};
// $1 kinds, $2 keys, $3 counts, $4 last, $5 locked until (microseconds): empty rows go.
const std::string kWriteCountsSql =
    "WITH u AS (SELECT * FROM unnest($1::smallint[], $2::text[], $3::int[], $4::bigint[], $5::bigint[])"
    " AS u(kind, key, count, last, locked)),"
    " gone AS (DELETE FROM guesses AS g USING u WHERE g.kind = u.kind AND g.key = u.key AND u.count = 0"
    " AND u.locked = 0) UPDATE guesses AS g SET count = u.count, last = " +
    Timestamp("u.last") + ", locked_until = " + Timestamp("u.locked") +
    " FROM u WHERE g.kind = u.kind AND g.key = u.key AND NOT (u.count = 0 AND u.locked = 0)";
const PgStatement kWriteCounts{"write_counts", kWriteCountsSql.c_str()};
const std::string kForgetSql =
    "DELETE FROM guesses WHERE last < " + Timestamp("$1::bigint") + " AND locked_until <= now()";
const PgStatement kForget{"forget_counts", kForgetSql.c_str()};
// $1 name, $2 address, $3 addresses kept: the address's pass now, and the oldest others beyond.
const PgStatement kRemember{
    "remember_address",
    "WITH up AS (INSERT INTO known_addresses (name, address, passed) VALUES ($1, $2, now())"
    " ON CONFLICT (name, address) DO UPDATE SET passed = excluded.passed)"
    " DELETE FROM known_addresses WHERE name = $1 AND address <> $2 AND address NOT IN (SELECT address"
    " FROM known_addresses WHERE name = $1 AND address <> $2 ORDER BY passed DESC LIMIT $3::int - 1)"};

StoreTime FromMicros(qint64 micros)
{
    return StoreTime(std::chrono::microseconds(micros));
}

qint64 ToMicros(StoreTime time)
{
    return time.time_since_epoch().count();
}

// The account columns of a result from `column` on; nothing when the row has no account.
std::optional<AccountRow> ReadRow(const PgResult& result, const QString& name, int column)
{
    if (result.Rows() != 1 || result.IsNull(0, column))
        return std::nullopt;
    AccountRow row;
    row.account.name = name;
    row.salt = result.Bytes(0, column);
    row.digestHash = result.Bytes(0, column + 1);
    row.question = result.Text(0, column + 2);
    row.answerHash = result.Bytes(0, column + 3);
    row.account.limits = {result.Int(0, column + 4), result.Int(0, column + 5),
                          static_cast<int>(result.Int(0, column + 6)),
                          static_cast<int>(result.Int(0, column + 7))};
    row.account.inUse = result.Int(0, column + 8) != 0;
    return row;
}

CountRow ReadCount(const PgResult& result, int row, int column)
{
    return {static_cast<int>(result.Int(row, column)), FromMicros(result.Int(row, column + 1)),
            FromMicros(result.Int(row, column + 2))};
}

// An array parameter in PostgreSQL's text form; every element quoted, so that any text is one.
QString ArrayOf(const QStringList& elements)
{
    QStringList quoted;
    for (QString element : elements) {
        element.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        quoted.append(u'"' + element + u'"');
    }
    return u'{' + quoted.join(u',') + u'}';
}

PgParams AccountParams(const AccountRow& row)
{
    const AccountLimits& limits = row.account.limits;
    PgParams params;
    params.Add(row.account.name).AddBytes(row.salt).AddBytes(row.digestHash).Add(row.question);
    params.AddBytes(row.answerHash).Add(limits.memberBalance).Add(limits.groupBalance);
    params.Add(qint64{limits.pageSize}).Add(qint64{limits.batchSize});
    return params;
}

} // namespace

PostgresStore::PostgresStore(const QString& uri, int connections) : m_uri(uri), m_pool(uri, connections) {}

PostgresStore::~PostgresStore() = default;

quint64 PostgresStore::Prepare(const CategoryTable& categories, const DemoOptions& demo,
                               const std::vector<AccountRow>& demoAccounts)
{
    // Start-up may wait for another server's filling, however long it takes.
    PgConnection connection(m_uri, {std::chrono::seconds(5), std::chrono::milliseconds(0)});
    return PrepareDatabase(connection, categories, demo, [&connection, &demoAccounts] {
        for (const AccountRow& row : demoAccounts)
            connection.Run(kPut, AccountParams(row));
    });
}

void PostgresStore::ForEachGroup(const std::function<void(const StoredGroup&)>& add)
{
    PgConnection connection(m_uri, {std::chrono::seconds(5), std::chrono::milliseconds(0)});
    LoadGroups(connection, add);
}

std::optional<AccountRow> PostgresStore::ReadAccount(const QString& name)
{
    return ReadRow(m_pool.Run(kRead, PgParams().Add(name)), name, 0);
}

bool PostgresStore::InsertAccount(const AccountRow& row)
{
    PgParams params = AccountParams(row);
    params.Add(row.account.inUse ? QStringLiteral("true") : QStringLiteral("false"));
    return m_pool.Run(kInsert, params).Rows() == 1;
}

void PostgresStore::PutAccount(const AccountRow& row)
{
    m_pool.Run(kPut, AccountParams(row));
}

bool PostgresStore::SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash)
{
    return m_pool.Run(kSetDigest, PgParams().Add(name).AddBytes(digestHash).AddBytes(salt)).Rows() == 1;
}

qint64 PostgresStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    // Unique among the marks of the last minute, from every server, but for a chance below 2^-40.
    const qint64 mark = static_cast<qint64>(QRandomGenerator::system()->generate64() >> 1);
    const PgParams marked = PgParams().Add(mark);
    const PgParams charge = PgParams().Add(name).Add(wanted);
    const PgResult taken = m_pool.RunCommitted(
        {{kMark, marked}, {kind == BalanceKind::Members ? kTakeMembers : kTakeGroups, charge}},
        {kMarked, marked});
    if (++m_charges % kChargesPerPrune == 0) {
        try {
            m_pool.Run(kPruneMarks);
        } catch (const PgError&) {
            // The charge is made; the marks go at a later sweep.
        }
    }
    return taken.Rows() == 1 ? taken.Int(0, 0) : 0;
}

bool PostgresStore::SetInUse(const QString& name, bool inUse)
{
    const QString value = inUse ? QStringLiteral("true") : QStringLiteral("false");
    return m_pool.Run(kSetInUse, PgParams().Add(name).Add(value)).Rows() == 1;
}

CheckLook PostgresStore::Look(const QString& name, const QString& address)
{
    const PgResult result = m_pool.Run(kLook, PgParams().Add(name).Add(address).Add(address + u'/' + name));
    CheckLook look;
    look.now = FromMicros(result.Int(0, 0));
    look.nameFromAddress = ReadCount(result, 0, 1);
    look.name = ReadCount(result, 0, 4);
    look.address = ReadCount(result, 0, 7);
    if (result.Text(0, 10) == u"t")
        look.passedFromAddress = FromMicros(result.Int(0, 11));
    look.account = ReadRow(result, name, 12);
    return look;
}

bool PostgresStore::ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change)
{
    QStringList kinds;
    QStringList texts;
    QHash<QPair<int, QString>, size_t> index;
    for (size_t i = 0; i < keys.size(); ++i) {
        kinds.append(QString::number(static_cast<int>(keys[i].kind)));
        texts.append(keys[i].key);
        index.insert({static_cast<int>(keys[i].kind), keys[i].key}, i);
    }
    const PgParams keyParams = PgParams().Add(ArrayOf(kinds)).Add(ArrayOf(texts));
    PgPool::Lease connection = m_pool.Acquire();
    connection->Exec("BEGIN");
    try {
        connection->Run(kEnsureCounts, keyParams);
        const PgResult locked = connection->Run(kLockCounts, keyParams);
        std::vector<CountRow> rows(keys.size());
        StoreTime now{};
        for (int row = 0; row < locked.Rows(); ++row) {
            now = FromMicros(locked.Int(row, 0));
            const auto it = index.constFind({static_cast<int>(locked.Int(row, 1)), locked.Text(row, 2)});
            if (it != index.cend())
                rows[*it] = ReadCount(locked, row, 3);
        }
        if (!change(now, rows)) {
            connection->Exec("ROLLBACK");
            return false;
        }
        QStringList counts;
        QStringList lasts;
        QStringList locks;
        for (const CountRow& row : rows) {
            counts.append(QString::number(row.count));
            lasts.append(QString::number(ToMicros(row.last)));
            locks.append(QString::number(ToMicros(row.lockedUntil)));
        }
        PgParams write = PgParams().Add(ArrayOf(kinds)).Add(ArrayOf(texts));
        write.Add(ArrayOf(counts)).Add(ArrayOf(lasts)).Add(ArrayOf(locks));
        connection->Run(kWriteCounts, write);
        connection->Exec("COMMIT");
        return true;
    } catch (...) {
        // A broken connection is replaced by the pool; a working one must not stay in the
        // transaction.
        if (!connection->Broken()) {
            try {
                connection->Exec("ROLLBACK");
            } catch (const PgError&) {
            }
        }
        throw;
    }
}

void PostgresStore::ForgetCounts(StoreTime before)
{
    m_pool.Run(kForget, PgParams().Add(ToMicros(before)));
}

void PostgresStore::RememberAddress(const QString& name, const QString& address, int keep)
{
    m_pool.Run(kRemember, PgParams().Add(name).Add(address).Add(qint64{keep}));
}

qint64 PostgresStore::LocksInForce()
{
    return m_pool.Run(kLocks, PgParams()).Int(0, 0);
}
