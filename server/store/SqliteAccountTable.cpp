#include "server/store/SqliteAccountTable.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace {

std::atomic<quint64> g_nextTableId{1};

// Gives the file's path once the tables are there, for the readers' connections.
QString CreateTables(CommitQueue& writer)
{
    return writer.Write([](CommitQueue::Connection& connection) {
        connection.Db().Exec("CREATE TABLE IF NOT EXISTS accounts ("
                             " name TEXT PRIMARY KEY,"
                             " salt BLOB NOT NULL,"
                             " digest_hash BLOB NOT NULL,"
                             " question TEXT NOT NULL,"
                             " answer_hash BLOB NOT NULL,"
                             " member_balance INTEGER NOT NULL CHECK (member_balance >= 0),"
                             " group_balance INTEGER NOT NULL CHECK (group_balance >= 0),"
                             " page_size INTEGER NOT NULL,"
                             " batch_size INTEGER NOT NULL,"
                             " in_use INTEGER NOT NULL DEFAULT 0)");
        // When an address last passed a check of a name, in microseconds since 1970.
        connection.Db().Exec("CREATE TABLE IF NOT EXISTS known_addresses ("
                             " name TEXT NOT NULL,"
                             " address TEXT NOT NULL,"
                             " passed INTEGER NOT NULL,"
                             " PRIMARY KEY (name, address))");
        return connection.Db().Path();
    });
}

StoreTime FromMicroseconds(qint64 value)
{
    return StoreTime(std::chrono::microseconds(value));
}

// Binds ?1 to ?9 of an insert of `row`: name, salt, digest hash, question, answer hash, member
// and group balance, page and batch size.
void BindRow(Statement& statement, const AccountRow& row)
{
    const AccountLimits& limits = row.account.limits;
    statement.Bind(1, row.account.name).Bind(2, row.salt).Bind(3, row.digestHash).Bind(4, row.question);
    statement.Bind(5, row.answerHash).Bind(6, limits.memberBalance).Bind(7, limits.groupBalance);
    statement.Bind(8, qint64{limits.pageSize}).Bind(9, qint64{limits.batchSize});
}

} // namespace

struct SqliteAccountTable::Entry
{
    std::mutex mutex;
    AccountRow row;
    QHash<QString, StoreTime> known; // address: its last pass
};

// A reading thread's connection: reads in WAL mode wait for no writer.
struct SqliteAccountTable::Session
{
    Session(const QString& path, const DatabaseSetup& setup) : db(path, setup) {}

    Database db;
    Statement load{db.Handle(),
                   "SELECT salt, digest_hash, question, answer_hash, member_balance, group_balance,"
                   " page_size, batch_size, in_use FROM accounts WHERE name = ?1"};
    Statement known{db.Handle(), "SELECT address, passed FROM known_addresses WHERE name = ?1"};
};

SqliteAccountTable::SqliteAccountTable(CommitQueue& writer)
    : m_path(CreateTables(writer)), m_id(g_nextTableId++), m_writer(writer)
{}

SqliteAccountTable::~SqliteAccountTable() = default;

SqliteAccountTable::Session& SqliteAccountTable::Local()
{
    // Request threads live as long as the server, so their connections are opened once and
    // closed when the thread ends.
    thread_local std::unordered_map<quint64, std::unique_ptr<Session>> sessions;
    std::unique_ptr<Session>& session = sessions[m_id];
    if (!session)
        session = std::make_unique<Session>(m_path, m_writer.Setup());
    return *session;
}

std::shared_ptr<SqliteAccountTable::Entry> SqliteAccountTable::Find(const QString& name)
{
    {
        std::shared_lock lock(m_entriesMutex);
        const auto it = m_entries.constFind(name);
        if (it != m_entries.cend())
            return *it;
    }
    auto entry = std::make_shared<Entry>();
    // Both statements run for an unknown name too, so that reading one costs what reading an
    // account does.
    bool found = false;
    {
        Statement& query = Local().load;
        const auto done = qScopeGuard([&query] { query.Reset(); });
        query.Bind(1, name);
        found = query.Step();
        if (found) {
            AccountRow& row = entry->row;
            row.account.name = name;
            row.salt = query.Blob(0);
            row.digestHash = query.Blob(1);
            row.question = query.Text(2);
            row.answerHash = query.Blob(3);
            row.account.limits.memberBalance = query.Int(4);
            row.account.limits.groupBalance = query.Int(5);
            row.account.limits.pageSize = static_cast<int>(query.Int(6));
            row.account.limits.batchSize = static_cast<int>(query.Int(7));
            row.account.inUse = query.Int(8) != 0;
        }
    }
    {
        Statement& query = Local().known;
        const auto done = qScopeGuard([&query] { query.Reset(); });
        query.Bind(1, name);
        while (query.Step())
            entry->known.insert(query.Text(0), FromMicroseconds(query.Int(1)));
    }
    if (!found)
        return nullptr; // unknown names are not kept: they would let anyone fill the memory
    std::unique_lock lock(m_entriesMutex);
    // Another thread may have read it meanwhile, and charged it since: theirs is the one in use.
    const auto it = m_entries.constFind(name);
    if (it != m_entries.cend())
        return *it;
    m_entries.insert(name, entry);
    return entry;
}

void SqliteAccountTable::Drop(const QString& name)
{
    std::unique_lock lock(m_entriesMutex);
    m_entries.remove(name);
}

std::optional<AccountRow> SqliteAccountTable::Read(const QString& name, const QString& address,
                                                   std::optional<StoreTime>* passed)
{
    const std::shared_ptr<Entry> entry = Find(name);
    if (!entry)
        return std::nullopt;
    std::lock_guard lock(entry->mutex);
    if (passed) {
        const auto it = entry->known.constFind(address);
        *passed = it == entry->known.cend() ? std::nullopt : std::optional(*it);
    }
    return entry->row;
}

std::optional<AccountRow> SqliteAccountTable::ReadInMemory(const QString& name, const QString& address,
                                                           std::optional<StoreTime>* passed)
{
    std::shared_ptr<Entry> entry;
    {
        std::shared_lock lock(m_entriesMutex);
        entry = m_entries.value(name);
    }
    if (!entry)
        return std::nullopt;
    std::lock_guard lock(entry->mutex);
    const auto it = entry->known.constFind(address);
    *passed = it == entry->known.cend() ? std::nullopt : std::optional(*it);
    return entry->row;
}

bool SqliteAccountTable::Insert(const AccountRow& row)
{
    return m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& insert =
            connection.Kept("INSERT OR IGNORE INTO accounts (name, salt, digest_hash, question, answer_hash,"
                            " member_balance, group_balance, page_size, batch_size, in_use)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        BindRow(insert, row);
        insert.Bind(10, qint64{row.account.inUse ? 1 : 0});
        return connection.Run(insert) == 1;
    });
}

void SqliteAccountTable::Put(const AccountRow& row)
{
    m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& put = connection.Kept(
            "INSERT INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance,"
            " group_balance, page_size, batch_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
            " ON CONFLICT (name) DO UPDATE SET salt = excluded.salt, digest_hash = excluded.digest_hash,"
            " member_balance = excluded.member_balance, group_balance = excluded.group_balance,"
            " page_size = excluded.page_size, batch_size = excluded.batch_size");
        BindRow(put, row);
        connection.Run(put);
    });
    Drop(row.account.name);
}

bool SqliteAccountTable::SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash)
{
    const std::shared_ptr<Entry> entry = Find(name);
    if (!entry)
        return false;
    // Held across the write, so that two resets reach the file and the memory in one order.
    std::lock_guard lock(entry->mutex);
    if (entry->row.salt != salt)
        return false;
    m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& setDigest =
            connection.Kept("UPDATE accounts SET digest_hash = ?2 WHERE name = ?1 AND salt = ?3");
        setDigest.Bind(1, name).Bind(2, digestHash).Bind(3, salt);
        connection.Run(setDigest);
    });
    entry->row.digestHash = digestHash;
    return true;
}

qint64 SqliteAccountTable::TakeFrom(Entry& entry, BalanceKind kind, qint64 wanted)
{
    AccountLimits& limits = entry.row.account.limits;
    qint64& balance = kind == BalanceKind::Members ? limits.memberBalance : limits.groupBalance;
    std::lock_guard lock(entry.mutex);
    const qint64 taken = std::max<qint64>(0, std::min(balance, wanted));
    balance -= taken;
    return taken;
}

void SqliteAccountTable::GiveBack(Entry& entry, BalanceKind kind, qint64 taken)
{
    AccountLimits& limits = entry.row.account.limits;
    std::lock_guard lock(entry.mutex);
    (kind == BalanceKind::Members ? limits.memberBalance : limits.groupBalance) += taken;
}

void SqliteAccountTable::WriteTake(CommitQueue::Connection& connection, const QString& name, BalanceKind kind,
                                   qint64 taken)
{
    Statement& take = connection.Kept(
        kind == BalanceKind::Members
            ? "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"
            : "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1");
    take.Bind(1, name).Bind(2, taken);
    connection.Run(take);
}

qint64 SqliteAccountTable::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    const std::shared_ptr<Entry> entry = wanted > 0 ? Find(name) : nullptr;
    const qint64 taken = entry ? TakeFrom(*entry, kind, wanted) : 0;
    if (taken == 0)
        return 0;
    try {
        m_writer.Write(
            [&](CommitQueue::Connection& connection) { WriteTake(connection, name, kind, taken); });
    } catch (const DatabaseError&) {
        GiveBack(*entry, kind, taken);
        throw;
    }
    return taken;
}

qint64 SqliteAccountTable::TakeThen(const QString& name, BalanceKind kind, qint64 wanted,
                                    const Store::Stored& stored)
{
    const std::shared_ptr<Entry> entry = wanted > 0 ? Find(name) : nullptr;
    const qint64 taken = entry ? TakeFrom(*entry, kind, wanted) : 0;
    if (taken == 0) {
        stored(nullptr);
        return 0;
    }
    try {
        m_writer.Post([name, kind, taken](
                          CommitQueue::Connection& connection) { WriteTake(connection, name, kind, taken); },
                      [entry, kind, taken, stored](std::exception_ptr error) {
                          if (error)
                              GiveBack(*entry, kind, taken);
                          stored(error);
                      });
    } catch (const DatabaseError&) {
        GiveBack(*entry, kind, taken);
        throw;
    }
    return taken;
}

bool SqliteAccountTable::SetInUse(const QString& name, bool inUse)
{
    const std::shared_ptr<Entry> entry = Find(name);
    if (!entry)
        return false;
    std::lock_guard lock(entry->mutex);
    m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& setInUse = connection.Kept("UPDATE accounts SET in_use = ?2 WHERE name = ?1");
        setInUse.Bind(1, name).Bind(2, qint64{inUse ? 1 : 0});
        connection.Run(setInUse);
    });
    entry->row.account.inUse = inUse;
    return true;
}

void SqliteAccountTable::RememberAddress(const QString& name, const QString& address, StoreTime now, int keep)
{
    const std::shared_ptr<Entry> entry = Find(name);
    if (!entry)
        return;
    std::lock_guard lock(entry->mutex);
    m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& remember =
            connection.Kept("INSERT INTO known_addresses (name, address, passed) VALUES (?1, ?2, ?3)"
                            " ON CONFLICT (name, address) DO UPDATE SET passed = excluded.passed");
        remember.Bind(1, name).Bind(2, address).Bind(3, qint64{now.time_since_epoch().count()});
        connection.Run(remember);
        Statement& trim = connection.Kept(
            "DELETE FROM known_addresses WHERE name = ?1 AND address NOT IN"
            " (SELECT address FROM known_addresses WHERE name = ?1 ORDER BY passed DESC LIMIT ?2)");
        trim.Bind(1, name).Bind(2, qint64{keep});
        connection.Run(trim);
    });
    entry->known.insert(address, now);
    while (entry->known.size() > keep) {
        auto oldest = entry->known.begin();
        for (auto it = entry->known.begin(); it != entry->known.end(); ++it) {
            if (*it < *oldest)
                oldest = it;
        }
        entry->known.erase(oldest);
    }
}
