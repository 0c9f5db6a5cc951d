#include "server/store/PgPool.h"

#include <string>
#include <thread>

namespace {

// How long a request waits for a connection of the pool before it gives up with the page's
// status reply: a few statements' time, so a burst waits and a stuck database does not hold
// every request thread for long.
constexpr std::chrono::seconds kAcquireWait{5};
// How long a charge whose commit went unanswered waits to learn whether it committed: a
// database that crashed or was restarted answers again within a few seconds (it replays its
// log since the last checkpoint), and until then the request holds its worker and its client.
constexpr std::chrono::seconds kOutcomeWait{10};
// The pause between two questions about an outcome: a database that is starting refuses
// connections at once, and one that still runs the commit answers "in progress".
constexpr std::chrono::milliseconds kOutcomePause{100};
// libpq counts its connect timeout in whole seconds, and takes less than 2 as 2.
constexpr std::chrono::seconds kShortestConnect{2};

// Whether the transaction is still under way. An id at or past the next one to be given out was
// lost in a crash before it reached the database's log (txid_status would refuse it).
const PgStatement kStatus{
    "txid_status", "SELECT CASE WHEN $1::bigint >= txid_snapshot_xmax(txid_current_snapshot()) THEN 'lost'"
                   " ELSE txid_status($1::bigint) END"};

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

PgResult PgPool::RunCommitted(std::initializer_list<PgCall> calls, const PgCall& proof)
{
    Lease lease = Acquire();
    PgResult rows;
    if (lease->RunCommitting(calls, rows) || rows.Rows() == 0)
        return rows;
    const qint64 id = rows.Int(0, rows.Columns() - 1);
    // The lease is kept while asking, so the question's connection takes the place of the lost one.
    const std::optional<bool> committed =
        Committed(id, proof, std::chrono::steady_clock::now() + kOutcomeWait);
    if (!committed)
        throw PgError(
            "database commit: the connection was lost, and the database did not say in time whether "
            "transaction " +
            std::to_string(id) + " committed");
    if (!*committed)
        throw PgError("database commit: the connection was lost, and transaction " + std::to_string(id) +
                      " did not commit");
    return rows;
}

std::optional<bool> PgPool::Committed(qint64 id, const PgCall& proof,
                                      std::chrono::steady_clock::time_point deadline) const
{
    using namespace std::chrono;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds(0))
            return std::nullopt;
        try {
            // The connection the commit was asked on is gone; what it was doing is asked on a new
            // one, bounded by what is left of the wait.
            PgConnection connection(m_uri, {std::max(kShortestConnect, ceil<seconds>(left)), left});
            const PgResult status = connection.Run(kStatus, PgParams().Add(id));
            // "in progress": the commit is still under way in a session that has not yet noticed
            // that its client went (or, after a crash, another transaction has the id now). Once
            // it is over, the proof runs as a statement of its own, so it sees how it ended.
            if (status.Rows() == 1 && status.Text(0, 0) != u"in progress")
                return connection.Run(proof.statement, proof.params).Rows() > 0;
        } catch (const PgError&) {
            // Not up again yet.
        }
        std::this_thread::sleep_for(
            std::min(kOutcomePause, duration_cast<milliseconds>(deadline - steady_clock::now())));
    }
}
