#pragma once

#include "service/WorkerThread.h"

#include <QString>

class TFormreg;

// Sends one sign-up and has the window report its outcome.
class TADOThread_userreg final : public WorkerThread
{
public:
    TADOThread_userreg(const QString& baseUrl, const QString& registrationText, TFormreg* window);

protected:
    void run() override;

private:
    const QString m_baseUrl;
    const QString m_registrationText;
    TFormreg* const m_window; // lives for the whole run
    QString m_reply;
};
