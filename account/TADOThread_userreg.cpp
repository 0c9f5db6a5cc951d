#include "account/TADOThread_userreg.h"

#include "account/AccountRules.h"
#include "service/ServiceProtocol.h"

TADOThread_userreg::TADOThread_userreg(const QString& baseUrl, const QString& registrationText, Report report,
                                       QObject* context)
    : WorkerThread(context), m_url(SignUpUrl(baseUrl, registrationText)), m_report(std::move(report))
{
    start();
}

void TADOThread_userreg::run()
{
    QString reply;
    try {
        reply = HttpGetText(m_url);
    } catch (...) {
        reply.clear();
    }
    Step([&] { m_report(reply); });
}
