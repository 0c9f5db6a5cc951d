#include "account/TADOThread_userreg.h"

#include "account/AccountRules.h"
#include "account/Treg.h"
#include "service/ServiceProtocol.h"

TADOThread_userreg::TADOThread_userreg(const QString& baseUrl, const QString& registrationText,
                                       TFormreg* window)
    : m_baseUrl(baseUrl), m_registrationText(registrationText), m_window(window)
{
    start();
}

void TADOThread_userreg::run()
{
    try {
        m_reply = HttpGetText(SignUpUrl(m_baseUrl, m_registrationText));
    } catch (...) {
        m_reply.clear();
    }
    RunOnUiThread([this] { m_window->ReportSignUp(m_reply); });
}
