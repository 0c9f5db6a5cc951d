/*
 * Makes one web request off the UI thread and passes the reply to a callback through Step.
 */
#include "account/SingleRequestThread.h"

#include "service/ServiceProtocol.h"

SingleRequestThread::SingleRequestThread(const QString& url, Report report, QObject* context)
    : WorkerThread(context), m_url(url), m_report(std::move(report))
{}

void SingleRequestThread::run()
{
    QString reply;
    // No exception may leave a thread's run(), so a failure becomes the empty reply.
    try {
        reply = HttpGetText(m_url);
    } catch (...) {
        reply.clear();
    }
    Step([&] { m_report(reply); });
}
