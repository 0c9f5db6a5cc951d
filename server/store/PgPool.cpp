#include "server/store/PgPool.h"

namespace {

// How long a request waits for a connection of the pool before it gives up with the page's
// status reply: a few statements' time, so a burst waits and a stuck database does not hold
// every request thread for long.
constexpr std::chrono::seconds kAcquireWait{5};

} // namespace

PgPool::PgPool(QString uri, int size, PgConnection::Timeouts timeouts)
    : m_uri(std::move(uri)), m_timeouts(timeouts), m_connections(static_cast<size_t>(std::max(size, 1)))
{
    for (size_t slot = m_connections.size(); slot > 0; --slot)
        m_free.push_back(slot - 1);
}

PgPool::~PgPool() = default;

PgPool::Lease::~Lease()
{
    if (m_pool)
        m_pool->Release(m_slot);
}

PgConnection& PgPool::Lease::operator*() const
{
    return *m_pool->m_connections[m_slot];
}

PgPool::Lease PgPool::Acquire()
{
    size_t slot = 0;
    {
        std::unique_lock lock(m_mutex);
        if (!m_freed.wait_for(lock, kAcquireWait, [this] { return !m_free.empty(); }))
            throw PgError("database: every connection busy");
        slot = m_free.back();
        m_free.pop_back();
    }
    Lease lease(*this, slot);
    std::unique_ptr<PgConnection>& connection = m_connections[slot];
    if (!connection || connection->Broken()) {
        connection.reset();
        connection = std::make_unique<PgConnection>(m_uri, m_timeouts);
    }
    return lease;
}

void PgPool::Release(size_t slot)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(slot);
    }
    m_freed.notify_one();
}

PgResult PgPool::Run(const PgStatement& statement, const PgParams& params)
{
    Lease lease = Acquire();
    return lease->Run(statement, params);
}
