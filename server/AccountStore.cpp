#include "server/AccountStore.h"

#include "server/SecretHash.h"

#include <algorithm>

namespace {

// The answer gets its own salt, derived so that one stored salt serves both hashes.
QByteArray AnswerSalt(const QByteArray& salt)
{
    return salt + QByteArrayLiteral("answer");
}

} // namespace

AccountStore::AccountStore(Database& db) : m_db(db)
{
    m_db.Exec("CREATE TABLE IF NOT EXISTS accounts ("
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
}

std::optional<AccountStore::Row> AccountStore::Load(const QString& name)
{
    std::lock_guard lock(m_dbMutex);
    Statement query(m_db.Handle(),
                    "SELECT salt, digest_hash, question, answer_hash, member_balance, group_balance,"
                    " page_size, batch_size, in_use FROM accounts WHERE name = ?1");
    query.Bind(1, name);
    if (!query.Step())
        return std::nullopt;
    Row row;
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
    return row;
}

bool AccountStore::DigestMatches(const Row& row, const QString& digest)
{
    const QByteArray quick = QuickHash(digest, row.salt);
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_verified.constFind(row.account.name);
        if (it != m_verified.cend() && SameBytes(*it, quick))
            return true;
    }
    if (!SameBytes(SlowHash(digest, row.salt), row.digestHash))
        return false;
    std::lock_guard lock(m_cacheMutex);
    m_verified.insert(row.account.name, quick);
    return true;
}

void AccountStore::Forget(const QString& name)
{
    std::lock_guard lock(m_cacheMutex);
    m_verified.remove(name);
}

std::optional<Account> AccountStore::Authenticate(const QString& name, const QString& digest)
{
    const std::optional<Row> row = Load(name);
    if (!row || !DigestMatches(*row, digest))
        return std::nullopt;
    return row->account;
}

bool AccountStore::Create(const QString& name, const QString& digest, const QString& question,
                          const QString& answer, const AccountLimits& limits)
{
    const QByteArray salt = NewSalt();
    const QByteArray digestHash = SlowHash(digest, salt);
    const QByteArray answerHash = SlowHash(answer, AnswerSalt(salt));
    std::lock_guard lock(m_dbMutex);
    Statement insert(
        m_db.Handle(),
        "INSERT OR IGNORE INTO accounts (name, salt, digest_hash, question, answer_hash, member_balance,"
        " group_balance, page_size, batch_size) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.Bind(1, name).Bind(2, salt).Bind(3, digestHash).Bind(4, question).Bind(5, answerHash);
    insert.Bind(6, limits.memberBalance).Bind(7, limits.groupBalance);
    insert.Bind(8, qint64{limits.pageSize}).Bind(9, qint64{limits.batchSize});
    insert.Step();
    return m_db.Changes() == 1;
}

void AccountStore::Put(const QString& name, const QString& digest, const AccountLimits& limits)
{
    if (Create(name, digest, QString(), QString::fromLatin1(NewSalt().toHex()), limits))
        return;
    const QByteArray salt = NewSalt();
    const QByteArray digestHash = SlowHash(digest, salt);
    {
        std::lock_guard lock(m_dbMutex);
        Statement update(m_db.Handle(),
                         "UPDATE accounts SET salt = ?2, digest_hash = ?3, member_balance = ?4,"
                         " group_balance = ?5, page_size = ?6, batch_size = ?7 WHERE name = ?1");
        update.Bind(1, name).Bind(2, salt).Bind(3, digestHash);
        update.Bind(4, limits.memberBalance).Bind(5, limits.groupBalance);
        update.Bind(6, qint64{limits.pageSize}).Bind(7, qint64{limits.batchSize});
        update.Step();
    }
    Forget(name);
}

bool AccountStore::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                 const QString& newDigest)
{
    const std::optional<Row> row = Load(name);
    if (!row || row->question.isEmpty() || row->question != question ||
        !SameBytes(SlowHash(answer, AnswerSalt(row->salt)), row->answerHash))
        return false;
    const QByteArray digestHash = SlowHash(newDigest, row->salt);
    {
        std::lock_guard lock(m_dbMutex);
        Statement update(m_db.Handle(), "UPDATE accounts SET digest_hash = ?2 WHERE name = ?1");
        update.Bind(1, name).Bind(2, digestHash);
        update.Step();
    }
    Forget(name);
    return true;
}

qint64 AccountStore::Take(const QString& name, BalanceKind kind, qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    const bool members = kind == BalanceKind::Members;
    std::lock_guard lock(m_dbMutex);
    Statement read(m_db.Handle(), members ? "SELECT member_balance FROM accounts WHERE name = ?1"
                                          : "SELECT group_balance FROM accounts WHERE name = ?1");
    read.Bind(1, name);
    if (!read.Step())
        return 0;
    const qint64 taken = std::min(read.Int(0), wanted);
    if (taken <= 0)
        return 0;
    Statement update(m_db.Handle(),
                     members ? "UPDATE accounts SET member_balance = member_balance - ?2 WHERE name = ?1"
                             : "UPDATE accounts SET group_balance = group_balance - ?2 WHERE name = ?1");
    update.Bind(1, name).Bind(2, taken);
    update.Step();
    return taken;
}

bool AccountStore::SetInUse(const QString& name, bool inUse)
{
    std::lock_guard lock(m_dbMutex);
    Statement update(m_db.Handle(), "UPDATE accounts SET in_use = ?2 WHERE name = ?1");
    update.Bind(1, name).Bind(2, qint64{inUse ? 1 : 0});
    update.Step();
    return m_db.Changes() == 1;
}
