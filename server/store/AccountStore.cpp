#include "server/store/AccountStore.h"

#include "server/accounts/SecretHash.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace {

// The answer gets its own salt, derived so that one stored salt serves both hashes.
QByteArray AnswerSalt(const QByteArray& salt)
{
    return salt + QByteArrayLiteral("answer");
}

std::atomic<quint64> g_nextStoreId{1};

// Gives the file's path once the table is there, for the readers' connections.
QString CreateTable(CommitQueue& writer)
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
        return connection.Db().Path();
    });
}

} // namespace

struct AccountStore::Entry
{
    struct State
    {
        Account account;
        QByteArray salt;
        QByteArray digestHash;
        QString question;
        QByteArray answerHash;
        // The quick hash of the digest that last passed and the stored hash it passed against: a
        // reset changes the stored hash, so a check that raced the reset cannot keep the old
        // password working.
        QByteArray verifiedQuick;
        QByteArray verifiedAgainst;
    };

    // A copy to work on without the lock (its texts are shared, not copied).
    State Copy()
    {
        std::lock_guard lock(mutex);
        return state;
    }

    std::mutex mutex;
    State state;
};

// A reading thread's connection: reads in WAL mode wait for no writer.
struct AccountStore::Session
{
    Session(const QString& path, const DatabaseSetup& setup) : db(path, setup) {}

    Database db;
    Statement load{db.Handle(),
                   "SELECT salt, digest_hash, question, answer_hash, member_balance, group_balance,"
                   " page_size, batch_size, in_use FROM accounts WHERE name = ?1"};
};

AccountStore::AccountStore(CommitQueue& writer)
    : m_path(CreateTable(writer)), m_id(g_nextStoreId++), m_dummySalt(NewSalt()), m_writer(writer)
{}

AccountStore::~AccountStore() = default;

AccountStore::Session& AccountStore::Local()
{
    // Request threads live as long as the server, so their connections are opened once and
    // closed when the thread ends.
    thread_local std::unordered_map<quint64, std::unique_ptr<Session>> sessions;
    std::unique_ptr<Session>& session = sessions[m_id];
    if (!session)
        session = std::make_unique<Session>(m_path, m_writer.Setup());
    return *session;
}

std::shared_ptr<AccountStore::Entry> AccountStore::Find(const QString& name)
{
    {
        std::shared_lock lock(m_entriesMutex);
        const auto it = m_entries.constFind(name);
        if (it != m_entries.cend())
            return *it;
    }
    auto entry = std::make_shared<Entry>();
    {
        Statement& query = Local().load;
        const auto done = qScopeGuard([&query] { query.Reset(); });
        query.Bind(1, name);
        if (!query.Step())
            return nullptr; // unknown names are not kept: they would let anyone fill the memory
        Entry::State& state = entry->state;
        state.account.name = name;
        state.salt = query.Blob(0);
        state.digestHash = query.Blob(1);
        state.question = query.Text(2);
        state.answerHash = query.Blob(3);
        state.account.limits.memberBalance = query.Int(4);
        state.account.limits.groupBalance = query.Int(5);
        state.account.limits.pageSize = static_cast<int>(query.Int(6));
        state.account.limits.batchSize = static_cast<int>(query.Int(7));
        state.account.inUse = query.Int(8) != 0;
    }
    std::unique_lock lock(m_entriesMutex);
    // Another thread may have read it meanwhile, and charged it since: theirs is the one in use.
    const auto it = m_entries.constFind(name);
    if (it != m_entries.cend())
        return *it;
    m_entries.insert(name, entry);
    return entry;
}

void AccountStore::Drop(const QString& name)
{
    std::unique_lock lock(m_entriesMutex);
    m_entries.remove(name);
}

std::optional<Account> AccountStore::Authenticate(const QString& name, const QString& digest)
{
    const std::shared_ptr<Entry> entry = Find(name);
    if (!entry) {
        SlowHash(digest, m_dummySalt);
        return std::nullopt;
    }
    const Entry::State state = entry->Copy();
    const QByteArray quick = QuickHash(digest, state.salt);
    if (state.verifiedAgainst == state.digestHash && SameBytes(state.verifiedQuick, quick))
        return state.account;
    if (!SameBytes(SlowHash(digest, state.salt), state.digestHash))
        return std::nullopt;
    std::lock_guard lock(entry->mutex);
    if (entry->state.digestHash == state.digestHash) {
        entry->state.verifiedQuick = quick;
        entry->state.verifiedAgainst = state.digestHash;
    }
    return state.account;
}

bool AccountStore::Create(const QString& name, const QString& digest, const QString& question,
                          const QString& answer, const AccountLimits& limits)
{
    // Taken names are common (two people want one), and hashing first would let anyone make
    // the server hash for nothing. Two sign-ups of one name at once are settled by the insert.
    if (Find(name))
        return false;
    const QByteArray salt = NewSalt();
    const QByteArray digestHash = SlowHash(digest, salt);
    const QByteArray answerHash = SlowHash(answer, AnswerSalt(salt));
    return m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& insert =
            connection.Kept("INSERT OR IGNORE INTO accounts (name, salt, digest_hash, question, answer_hash,"
                            " member_balance, group_balance, page_size, batch_size)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        insert.Bind(1, name).Bind(2, salt).Bind(3, digestHash).Bind(4, question).Bind(5, answerHash);
        insert.Bind(6, limits.memberBalance).Bind(7, limits.groupBalance);
        insert.Bind(8, qint64{limits.pageSize}).Bind(9, qint64{limits.batchSize});
        return connection.Run(insert) == 1;
    });
}

void AccountStore::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    if (!Create(name, digest, QString(), QString::fromLatin1(NewSalt().toHex()), limits)) {
        const QByteArray salt = NewSalt();
        const QByteArray digestHash = SlowHash(digest, salt);
        m_writer.Write([&](CommitQueue::Connection& connection) {
            Statement& put =
                connection.Kept("UPDATE accounts SET salt = ?2, digest_hash = ?3, member_balance = ?4,"
                                " group_balance = ?5, page_size = ?6, batch_size = ?7 WHERE name = ?1");
            put.Bind(1, name).Bind(2, salt).Bind(3, digestHash);
            put.Bind(4, limits.memberBalance).Bind(5, limits.groupBalance);
            put.Bind(6, qint64{limits.pageSize}).Bind(7, qint64{limits.batchSize});
            connection.Run(put);
        });
    }
    Drop(name);
}

bool AccountStore::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                 const QString& newDigest)
{
    const std::shared_ptr<Entry> entry = Find(name);
    const Entry::State state = entry ? entry->Copy() : Entry::State();
    // The answer is hashed whatever else is wrong, against nothing if need be.
    const bool askable = entry && !state.question.isEmpty() && state.question == question;
    const bool answered =
        SameBytes(SlowHash(answer, AnswerSalt(askable ? state.salt : m_dummySalt)), state.answerHash);
    if (!askable || !answered)
        return false;
    const QByteArray digestHash = SlowHash(newDigest, state.salt);
    // Held across the write, so that two resets reach the file and the memory in one order.
    std::lock_guard lock(entry->mutex);
    m_writer.Write([&](CommitQueue::Connection& connection) {
        Statement& setDigest = connection.Kept("UPDATE accounts SET digest_hash = ?2 WHERE name = ?1");
        setDigest.Bind(1, name).Bind(2, digestHash);
        connection.Run(setDigest);
    });
    entry->state.digestHash = digestHash;
    entry->state.verifiedQuick.clear();
    entry->state.verifiedAgainst.clear();
    return true;
}

qint64 AccountStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    const std::shared_ptr<Entry> entry = wanted > 0 ? Find(name) : nullptr;
    if (!entry)
        return 0;
    const auto balanceOf = [kind](Entry& e) -> qint64& {
        AccountLimits& limits = e.state.account.limits;
        return kind == BalanceKind::Members ? limits.memberBalance : limits.groupBalance;
    };
    qint64 taken = 0;
    {
        std::lock_guard lock(entry->mutex);
        qint64& balance = balanceOf(*entry);
        taken = std::min(balance, wanted);
        if (taken <= 0)
            return 0;
        balance -= taken;
    }
    try {
        m_writer.Write([&](CommitQueue::Connection& connection) {
            Statement& take = connection.Kept(
                kind == BalanceKind::Members
                    ? "UPDATE accounts SET member_balance = max(member_balance - ?2, 0) WHERE name = ?1"
                    : "UPDATE accounts SET group_balance = max(group_balance - ?2, 0) WHERE name = ?1");
            take.Bind(1, name).Bind(2, taken);
            connection.Run(take);
        });
    } catch (const DatabaseError&) {
        std::lock_guard lock(entry->mutex);
        balanceOf(*entry) += taken;
        throw;
    }
    return taken;
}

bool AccountStore::SetInUse(const QString& name, bool inUse)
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
    entry->state.account.inUse = inUse;
    return true;
}
