#include "app/LoginRequestThread.h"

#include "service/ServiceProtocol.h"

LoginRequestThread::LoginRequestThread(const QString& url, const HttpLimits& limits, Report report,
                                       QObject* context)
    : WorkerThread(context), m_url(url), m_limits(limits), m_report(std::move(report))
{
    start();
}

void LoginRequestThread::run()
{
    QString reply;
    try {
        reply = HttpGetText(m_url, m_limits);
    } catch (...) {
        // A worker ends quietly: no reply is the empty reply.
        reply.clear();
    }
    Step([&] { m_report(reply); });
}
