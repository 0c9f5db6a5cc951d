#include "account/TADOThread_setpass.h"

#include "account/AccountRules.h"
#include "service/ServiceProtocol.h"

TADOThread_setpass::TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                                       const QString& answer, const QString& newPassword,
                                       const QString& requestKey, Report report, QObject* context)
    : WorkerThread(context),
      m_url(PasswordResetUrl(baseUrl, name, question, answer, newPassword, requestKey)),
      m_report(std::move(report))
{
    start();
}

void TADOThread_setpass::run()
{
    QString reply;
    try {
        reply = HttpGetText(m_url);
    } catch (...) {
        reply.clear();
    }
    Step([&] { m_report(reply); });
}
