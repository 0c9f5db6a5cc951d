#pragma once

#include "server/store/Store.h"
#include "service/CommitQueue.h"
#include "service/SqliteDatabase.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

// The accounts table of a SQLite data file, and the addresses that passed a check of each
// account. An account is read from the file once, at its first use, and then served from
// memory, so a check never waits for the file or for another request's write. Every change,
// charges included, goes to the file through the commit queue and is committed before the call
// returns. The server is the only writer of its data file. Safe to use from many threads.
class SqliteAccountTable
{
public:
    // Creates the tables through `writer`; reading threads open their own connections to its file.
    explicit SqliteAccountTable(CommitQueue& writer);
    ~SqliteAccountTable();
    SqliteAccountTable(const SqliteAccountTable&) = delete;
    SqliteAccountTable& operator=(const SqliteAccountTable&) = delete;

    // The row of `name`, and when `address` last passed a check of it (if it is kept).
    std::optional<AccountRow> Read(const QString& name, const QString& address = QString(),
                                   std::optional<StoreTime>* passed = nullptr);
    bool Insert(const AccountRow& row);
    void Put(const AccountRow& row);
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash);
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted);
    // As Store::TakeThen: taken from the balance in memory at once, written by the commit queue,
    // and given back to the balance if that fails.
    qint64 TakeThen(const QString& name, BalanceKind kind, qint64 wanted, const Store::Stored& stored);
    // Read, for an account in memory only: nothing when it has not been read yet (or does not
    // exist: unknown names are not kept), which takes a read of the file.
    std::optional<AccountRow> ReadInMemory(const QString& name, const QString& address,
                                           std::optional<StoreTime>* passed);
    bool SetInUse(const QString& name, bool inUse);
    void RememberAddress(const QString& name, const QString& address, StoreTime now, int keep);

private:
    struct Entry;
    struct Session;
    // This thread's connection and statements, opened at its first use.
    Session& Local();
    // The account in memory, read from the file at its first use; null for an unknown name.
    std::shared_ptr<Entry> Find(const QString& name);
    void Drop(const QString& name);
    // Takes up to `wanted` from the entry's balance in memory; what was taken.
    static qint64 TakeFrom(Entry& entry, BalanceKind kind, qint64 wanted);
    static void GiveBack(Entry& entry, BalanceKind kind, qint64 taken);
    static void WriteTake(CommitQueue::Connection& connection, const QString& name, BalanceKind kind,
                          qint64 taken);

    const QString m_path;
    const quint64 m_id; // tells apart the sessions of two tables on one thread
    CommitQueue& m_writer;
    std::shared_mutex m_entriesMutex;
    QHash<QString, std::shared_ptr<Entry>> m_entries; // accounts used since the start
};
