#include "server/store/SqliteStore.h"

#include "server/CategoryTable.h"
#include "server/DemoData.h"
#include "service/FieldCipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

DatabaseSetup FileSetup()
{
    // WAL with NORMAL sync survives a killed process: a commit is in the file's log (in the
    // system's cache) before it returns. Only a power cut can lose the last commits.
    return {{"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}};
}

} // namespace

SqliteStore::SqliteStore(const QString& path, const GuessPolicy& guesses)
    : m_writer(KeepPrivate(path), FileSetup()), m_read(path, m_writer.Setup()), m_accounts(m_writer),
      m_guesses(guesses)
{}

quint64 SqliteStore::Prepare(const CategoryTable& categories, const DemoOptions& demo)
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
    for (const DemoAccount& account : DemoAccounts())
        m_accounts.Put(account.name, Md5Hex(account.password), account.limits);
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

std::optional<Account> SqliteStore::Authenticate(const QString& name, const QString& digest)
{
    return m_accounts.Authenticate(name, digest);
}

bool SqliteStore::SignUp(const QString& name, const QString& digest, const QString& question,
                         const QString& answer, const AccountLimits& limits)
{
    return m_accounts.Create(name, digest, question, answer, limits);
}

void SqliteStore::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    m_accounts.Put(name, digest, limits);
}

bool SqliteStore::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                const QString& newDigest)
{
    return m_accounts.ResetPassword(name, question, answer, newDigest);
}

qint64 SqliteStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    return m_accounts.Take(name, kind, wanted);
}

bool SqliteStore::SetInUse(const QString& name, bool inUse)
{
    return m_accounts.SetInUse(name, inUse);
}

bool SqliteStore::MayGuess(const QString& name, const QString& address)
{
    return m_guesses.MayTry(name, address);
}

void SqliteStore::GuessFailed(const QString& name, const QString& address)
{
    m_guesses.Failed(name, address);
}

void SqliteStore::GuessPassed(const QString& name, const QString& address)
{
    m_guesses.Passed(name, address);
}

bool SqliteStore::TakeSignUp(const QString& address)
{
    return m_guesses.TakeSignUp(address);
}

void SqliteStore::ReturnSignUp(const QString& address)
{
    m_guesses.ReturnSignUp(address);
}

qint64 SqliteStore::LocksInForce()
{
    // Through the commit queue that every change waits for, so an answer shows that it moves.
    m_writer.Write([](CommitQueue::Connection& connection) { connection.Db().Exec("SELECT 1"); });
    return m_guesses.LocksInForce();
}
