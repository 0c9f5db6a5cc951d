#include "app/TADOThread_ini.h"

#include "service/Logging.h"
#include "service/ServiceProtocol.h"

TADOThread_ini::TADOThread_ini(const QString& url, const HttpLimits& limits, Report report, QObject* context)
    : WorkerThread(context), m_url(url), m_limits(limits), m_report(std::move(report))
{
    start();
}

void TADOThread_ini::run()
{
    std::optional<TStartupInfo> info;
    try {
        info = UsableStartupReply(HttpGetText(m_url, m_limits));
    } catch (...) {
        // A worker ends quietly; an unusable reply is reported like no reply.
        info.reset();
    }
    if (!info)
        qCWarning(lcApp,
                  "no start-up information: the service did not answer, or its reply is not understood");
    Step([&] { m_report(info); });
}
