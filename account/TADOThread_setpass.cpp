#include "account/TADOThread_setpass.h"

#include "account/AccountRules.h"
#include "app/Desktop.h"
#include "service/ServiceProtocol.h"

TADOThread_setpass::TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                                       const QString& answer, const QString& newPassword,
                                       const QString& requestKey, QWidget* messageParent)
    : m_baseUrl(baseUrl), m_name(name), m_question(question), m_answer(answer), m_newPassword(newPassword),
      m_requestKey(requestKey), m_messageParent(messageParent)
{
    start();
}

void TADOThread_setpass::run()
{
    try {
        m_reply = HttpGetText(
            PasswordResetUrl(m_baseUrl, m_name, m_question, m_answer, m_newPassword, m_requestKey));
    } catch (...) {
        m_reply.clear();
    }
    RunOnUiThread([this] {
        const QString message = PasswordResetReplyMessage(m_reply, m_newPassword);
        if (!message.isEmpty())
            Desktop::Current().Message(m_messageParent, message, QStringLiteral("提示"), Desktop::Icon::None);
    });
}
