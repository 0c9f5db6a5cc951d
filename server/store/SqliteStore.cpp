#include "server/store/SqliteStore.h"

#include "server/CategoryTable.h"
#include "server/DemoData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The data file holds the accounts' hashes and balances: only its owner may read it. A file
// left readable by an older start is closed up too; a folder that existed is left as it is (it
// may be one the user shares, such as /tmp).
QString KeepPrivate(const QString& dataFile)
{
    QDir().mkpath(QFileInfo(dataFile).absolutePath());
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = dataFile + QLatin1StringView(suffix);
        if (QFileInfo(path).isFile())
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return dataFile;
}

// A charge's reply tells the client it was paid for, so its commit must be on the disk first:
// WAL with FULL sync flushes the log at every commit (the commit queue makes that one flush for
// every group of requests), and a write or flush that fails fails the commit, and the request.
DatabaseSetup FileSetup()
{
    return {{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}};
}

// Counts kept in memory (those that lock nothing any more are swept now and then). An attacker
// with very many addresses can push out the oldest ones, at the cost of a slow hash for every
// failure that makes a new one.
constexpr qsizetype kMaxCounts = 300'000;

StoreTime SystemNow()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(StoreClock::now());
}

} // namespace

SqliteStore::SqliteStore(const QString& path, Now now)
    : m_now(now ? std::move(now) : Now(&SystemNow)), m_writer(KeepPrivate(path), FileSetup()),
      m_read(path, m_writer.Setup()), m_accounts(m_writer)
{}

quint64 SqliteStore::Prepare(const CategoryTable& categories, const DemoOptions& demo,
                             const std::vector<AccountRow>& demoAccounts)
{
    const std::optional<quint64> stored = m_writer.Write([](CommitQueue::Connection& connection) {
        Database& db = connection.Db();
        db.Exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
        db.Exec("CREATE TABLE IF NOT EXISTS groups (number INTEGER PRIMARY KEY, category INTEGER NOT NULL,"
                " subcategory INTEGER NOT NULL, name TEXT NOT NULL, intro TEXT NOT NULL)");
        Statement seed(db.Handle(), "SELECT value FROM meta WHERE key = 'seed'");
        return seed.Step() ? std::optional<quint64>(seed.Text(0).toULongLong()) : std::nullopt;
    });
    if (stored)
        return *stored;

    // Putting the accounts again after a start that died half-way does no harm; the seed,
    // written with the groups, marks the file as filled.
    for (const AccountRow& account : demoAccounts)
        m_accounts.Put(account);
    m_writer.Write([&categories, &demo](CommitQueue::Connection& connection) {
        Database& db = connection.Db();
        Statement insert(
            db.Handle(),
            "INSERT INTO groups (number, category, subcategory, name, intro) VALUES (?1, ?2, ?3, ?4, ?5)");
        MakeDemoGroups(categories, demo, [&insert](const StoredGroup& group) {
            insert.Bind(1, group.number).Bind(2, qint64{group.category}).Bind(3, qint64{group.subcategory});
            insert.Bind(4, group.name).Bind(5, group.intro);
            insert.Step();
            insert.Reset();
        });
        Statement seed(db.Handle(), "INSERT INTO meta (key, value) VALUES ('seed', ?1)");
        seed.Bind(1, QString::number(demo.seed));
        seed.Step();
    });
    return demo.seed;
}

void SqliteStore::ForEachGroup(const std::function<void(const StoredGroup&)>& add)
{
    std::lock_guard lock(m_readMutex);
    Statement query(m_read.Handle(),
                    "SELECT number, category, subcategory, name, intro FROM groups ORDER BY rowid");
    while (query.Step())
        add({query.Int(0), static_cast<int>(query.Int(1)), static_cast<int>(query.Int(2)), query.Text(3),
             query.Text(4)});
}

std::optional<AccountRow> SqliteStore::ReadAccount(const QString& name)
{
    return m_accounts.Read(name);
}

bool SqliteStore::InsertAccount(const AccountRow& row)
{
    return m_accounts.Insert(row);
}

void SqliteStore::PutAccount(const AccountRow& row)
{
    m_accounts.Put(row);
}

bool SqliteStore::SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash)
{
    return m_accounts.SetDigest(name, salt, digestHash);
}

qint64 SqliteStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    return m_accounts.Take(name, kind, wanted);
}

qint64 SqliteStore::TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Stored& stored)
{
    return m_accounts.TakeThen(name, kind, wanted, stored);
}

bool SqliteStore::SetInUse(const QString& name, bool inUse)
{
    return m_accounts.SetInUse(name, inUse);
}

QString SqliteStore::CountId(const CountKey& key)
{
    return QString::number(static_cast<int>(key.kind)) + u':' + key.key;
}

CountRow SqliteStore::CountOf(const CountKey& key) const
{
    return m_counts.value(CountId(key));
}

CheckLook SqliteStore::Look(const QString& name, const QString& address)
{
    CheckLook look;
    look.now = m_now();
    look.account = m_accounts.Read(name, address, &look.passedFromAddress);
    CountsInto(look, name, address);
    return look;
}

void SqliteStore::CountsInto(CheckLook& look, const QString& name, const QString& address) const
{
    std::shared_lock lock(m_countsMutex);
    look.nameFromAddress = CountOf({CountKind::NameFromAddress, address + u'/' + name});
    look.name = CountOf({CountKind::Name, name});
    look.address = CountOf({CountKind::Address, address});
}

std::optional<CheckLook> SqliteStore::LookInMemory(const QString& name, const QString& address)
{
    CheckLook look;
    look.now = m_now();
    look.account = m_accounts.ReadInMemory(name, address, &look.passedFromAddress);
    if (!look.account)
        return std::nullopt;
    CountsInto(look, name, address);
    return look;
}

bool SqliteStore::ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change)
{
    std::unique_lock lock(m_countsMutex);
    const StoreTime now = m_now();
    std::vector<CountRow> rows;
    rows.reserve(keys.size());
    for (const CountKey& key : keys)
        rows.push_back(CountOf(key));
    if (!change(now, rows))
        return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const QString id = CountId(keys[i]);
        if (rows[i].Empty()) {
            m_counts.remove(id);
            continue;
        }
        if (m_counts.size() >= kMaxCounts && !m_counts.contains(id)) {
            auto oldest = m_counts.begin();
            for (auto it = m_counts.begin(); it != m_counts.end(); ++it) {
                if (it->last < oldest->last)
                    oldest = it;
            }
            m_counts.erase(oldest);
        }
        m_counts.insert(id, rows[i]);
    }
    return true;
}

void SqliteStore::ForgetCounts(StoreTime before)
{
    std::unique_lock lock(m_countsMutex);
    const StoreTime now = m_now();
    m_counts.removeIf([before, now](decltype(m_counts)::iterator it) {
        return it->last < before && it->lockedUntil <= now;
    });
}

void SqliteStore::RememberAddress(const QString& name, const QString& address, int keep)
{
    m_accounts.RememberAddress(name, address, m_now(), keep);
}

qint64 SqliteStore::LocksInForce()
{
    // Through the commit queue that every change waits for, so an answer shows that it moves.
    m_writer.Write([](CommitQueue::Connection& connection) { connection.Db().Exec("SELECT 1"); });
    const StoreTime now = m_now();
    std::shared_lock lock(m_countsMutex);
    qint64 locks = 0;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        locks += it->lockedUntil > now ? 1 : 0;
    return locks;
}
