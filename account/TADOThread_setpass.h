#pragma once

#include "service/WorkerThread.h"

#include <QPointer>
#include <QString>
#include <QWidget>

// Sends one password reset and reports its outcome in a message.
class TADOThread_setpass final : public WorkerThread
{
public:
    // Enciphered name, question and answer; the new password as typed; the key they were made under.
    TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                       const QString& answer, const QString& newPassword, const QString& requestKey,
                       QWidget* messageParent);

protected:
    void run() override;

private:
    const QString m_baseUrl;
    const QString m_name;
    const QString m_question;
    const QString m_answer;
    const QString m_newPassword;
    const QString m_requestKey;
    QPointer<QWidget> m_messageParent;
    QString m_reply;
};
