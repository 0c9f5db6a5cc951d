#pragma once

#include "server/store/Store.h"
#include "service/CommitQueue.h"
#include "service/SqliteDatabase.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

// The accounts table. Password digests and security answers are stored as salted PBKDF2 hashes;
// a digest that passed once is remembered in memory as a quick hash, so group pages and member
// batches do not pay for the slow hash on every request.
//
// An account is read from the file once, at its first use, and then served from memory, so a
// check never waits for the file or for another request's write. Every change, charges
// included, goes to the file through the commit queue and is committed before the call
// returns. The server is the only writer of its data file. Safe to use from many threads.
class AccountStore
{
public:
    // Creates the table through `writer`; reading threads open their own connections to its file.
    explicit AccountStore(CommitQueue& writer);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Nothing for an unknown name or a digest that does not match. Both cost one slow hash,
    // so the time taken does not tell them apart.
    std::optional<Account> Authenticate(const QString& name, const QString& digest);
    // False when the name is taken; then nothing is hashed.
    bool Create(const QString& name, const QString& digest, const QString& question, const QString& answer,
                const AccountLimits& limits);
    // Sets the account's password digest, or creates the account; replaces its limits either way.
    void Put(const QString& name, const QString& digest, const AccountLimits& limits);
    // False unless name, question and answer all match. Every refusal costs one slow hash.
    bool ResetPassword(const QString& name, const QString& question, const QString& answer,
                       const QString& newDigest);
    // Takes up to `wanted` from the balance, never below 0; gives what was taken, once stored.
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted);
    // False for an unknown name.
    bool SetInUse(const QString& name, bool inUse);

private:
    struct Entry;
    struct Session;
    // This thread's connection and statements, opened at its first use.
    Session& Local();
    // The account in memory, read from the file at its first use; null for an unknown name.
    std::shared_ptr<Entry> Find(const QString& name);
    void Drop(const QString& name);

    const QString m_path;
    const quint64 m_id; // tells apart the sessions of two stores on one thread
    // Hashed against when there is no account or no question, so that a refusal costs the same
    // whatever its reason.
    const QByteArray m_dummySalt;
    CommitQueue& m_writer;
    std::shared_mutex m_entriesMutex;
    QHash<QString, std::shared_ptr<Entry>> m_entries; // accounts used since the start
};
