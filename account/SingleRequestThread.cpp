#include "account/SingleRequestThread.h"

#include "service/Logging.h"
#include "service/ServiceProtocol.h"

SingleRequestThread::SingleRequestThread(const QString& url, Report report, QObject* context)
    : WorkerThread(context), m_url(url), m_report(std::move(report))
{}

void SingleRequestThread::run()
{
    QString reply;
    try {
        reply = HttpGetText(m_url);
    } catch (const std::exception& error) {
        // Reported like an empty reply; never the request, whose fields carry the account.
        qCWarning(lcAccount, "an account request failed: %s", error.what());
        reply.clear();
    } catch (...) {
        qCWarning(lcAccount, "an account request failed");
        reply.clear();
    }
    Step([&] { m_report(reply); });
}
