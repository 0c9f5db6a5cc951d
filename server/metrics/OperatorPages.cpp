#include "server/metrics/OperatorPages.h"

#include "server/http/HttpFront.h"
#include "server/metrics/Metrics.h"
#include "server/metrics/OperatorCaller.h"
#include "server/store/Store.h"

OperatorPages::OperatorPages(Metrics& metrics, Store& store)
    : m_metrics(metrics), m_store(store), m_prober([this] { Probe(); })
{}

OperatorPages::~OperatorPages()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    m_prober.join();
}

bool OperatorPages::IsOperatorPath(const std::string& path)
{
    return path == "/metrics" || path == "/healthz";
}

void OperatorPages::Probe()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || m_wanted > m_answered; });
        if (m_ending)
            return;
        const quint64 question = m_wanted;
        lock.unlock();
        std::optional<qint64> locks;
        try {
            locks = m_store.LocksInForce();
        } catch (...) {
            // Counted as a store error; the answer is that the store did not answer.
        }
        lock.lock();
        m_locks = locks;
        m_answered = question;
        m_answer.notify_all();
    }
}

std::optional<qint64> OperatorPages::AskStore()
{
    std::unique_lock lock(m_mutex);
    const quint64 question = ++m_wanted;
    m_wake.notify_one();
    if (!m_answer.wait_for(lock, kHealthTime, [&] { return m_answered >= question; }))
        return std::nullopt;
    return m_locks;
}

HttpReply OperatorPages::Handle(const HttpRequest& request)
{
    HttpReply reply;
    reply.contentType = "text/plain; charset=utf-8";
    if (!IsOperatorCaller(request)) {
        reply.status = 403;
        reply.body = "forbidden\n";
        return reply;
    }
    // A server that is stopping tells the balancer to send it nothing more.
    if (request.Path() == "/healthz" && m_front && m_front->Draining()) {
        reply.status = 503;
        reply.body = "stopping";
        return reply;
    }
    const std::optional<qint64> locks = AskStore();
    if (request.Path() == "/healthz") {
        reply.status = locks ? 200 : 503;
        reply.body = locks ? "ok" : "the store did not answer";
        return reply;
    }
    Metrics::Sample sample;
    if (m_front) {
        const HttpFront::Counts counts = m_front->ConnectionCounts();
        sample.openConnections = counts.open;
        sample.refusedConnections = counts.refused;
        sample.timedOutConnections = counts.timedOut;
        sample.replyBytesHeld = counts.replyBytes;
    }
    sample.locksInForce = locks;
    reply.contentType = "text/plain; version=0.0.4; charset=utf-8";
    reply.body = m_metrics.Render(sample);
    return reply;
}
