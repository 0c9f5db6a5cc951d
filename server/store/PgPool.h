#pragma once

#include "server/store/PgConnection.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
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

private:
    void Release(size_t slot);

    const QString m_uri;
    const PgConnection::Timeouts m_timeouts;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<PgConnection>> m_connections;
    std::vector<size_t> m_free;
};
