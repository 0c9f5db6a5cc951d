#pragma once

#include "server/Database.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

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

// The accounts table. Password digests and security answers are stored as salted PBKDF2 hashes;
// a digest that passed once is remembered in memory as a quick hash, so group pages and member
// batches do not pay for the slow hash on every request. Safe to use from many threads.
class AccountStore
{
public:
    explicit AccountStore(Database& db);

    // Nothing for an unknown name or a digest that does not match.
    std::optional<Account> Authenticate(const QString& name, const QString& digest);
    // False when the name is taken.
    bool Create(const QString& name, const QString& digest, const QString& question, const QString& answer,
                const AccountLimits& limits);
    // Sets the account's password digest, or creates the account; replaces its limits either way.
    void Put(const QString& name, const QString& digest, const AccountLimits& limits);
    // False unless name, question and answer all match.
    bool ResetPassword(const QString& name, const QString& question, const QString& answer,
                       const QString& newDigest);
    // Takes up to `wanted` from the balance, never below 0; gives what was taken.
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted);
    // False for an unknown name.
    bool SetInUse(const QString& name, bool inUse);

private:
    struct Row
    {
        Account account;
        QByteArray salt;
        QByteArray digestHash;
        QByteArray answerHash;
        QString question;
    };
    std::optional<Row> Load(const QString& name);
    bool DigestMatches(const Row& row, const QString& digest);
    void Forget(const QString& name);

    Database& m_db;
    std::mutex m_dbMutex;
    std::mutex m_cacheMutex;
    QHash<QString, QByteArray> m_verified; // name -> QuickHash of the digest that last passed
};
