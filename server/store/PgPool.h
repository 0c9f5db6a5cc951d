#pragma once

#include "server/store/PgConnection.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// A few connections to one database, shared by the request threads. A connection is opened at
// its first use and opened anew after it broke (the database restarted, the network went), so
// the server outlives its database. A thread that finds every connection busy waits a bounded
// time for one, then the call fails like any other database failure.
class PgPool
{
public:
    PgPool(QString uri, int size, PgConnection::Timeouts timeouts = {});
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // A connection for one call or a few; given back when it goes.
    class Lease
    {
    public:
        Lease(PgPool& pool, size_t slot) : m_pool(&pool), m_slot(slot) {}
        ~Lease();
        Lease(Lease&& other) noexcept : m_pool(other.m_pool), m_slot(other.m_slot) { other.m_pool = nullptr; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;

        PgConnection& operator*() const;
        PgConnection* operator->() const { return &**this; }

    private:
        PgPool* m_pool;
        size_t m_slot;
    };

    // Throws PgError when no connection comes free in time or none can be opened.
    Lease Acquire();
    // Runs one statement on a connection of the pool. A connection found broken before the
    // statement was sent is replaced and the statement sent on the new one; one that breaks
    // while the statement runs is not retried (it may have been carried out).
    PgResult Run(const PgStatement& statement, const PgParams& params = {});
    // Runs statements in one transaction of their own, sent at once, and commits it. The last
    // gives the transaction's id, txid_current(), in its last column, and `proof` gives a row
    // once what they did has committed; a last statement that gives no row has changed nothing.
    // When the rows came but the commit's answer was lost, the outcome is asked of the database
    // on a fresh connection until it answers or the outcome wait has passed: the last
    // statement's rows once it committed; PgError when it did not, or when that could not be
    // learnt in time.
    PgResult RunCommitted(std::initializer_list<PgCall> calls, const PgCall& proof);

private:
    // Whether the transaction `id` committed, asked on new connections: once it is over, by
    // `proof` (a database restarted after a crash gives out again the ids that it lost, so the id
    // alone cannot say); nothing when the database did not say before `deadline`.
    std::optional<bool> Committed(qint64 id, const PgCall& proof,
                                  std::chrono::steady_clock::time_point deadline) const;
    void Release(size_t slot);

    const QString m_uri;
    const PgConnection::Timeouts m_timeouts;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_connections;
    std::vector<size_t> m_free;
};
