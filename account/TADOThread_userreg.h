#pragma once

#include "service/WorkerThread.h"

#include <QString>

#include <functional>

// Sends one sign-up and hands the reply (empty when none came) to its report.
class TADOThread_userreg final : public WorkerThread
{
public:
    using Report = std::function<void(const QString& reply)>;

    // `report` runs on the UI thread while `context` exists.
    TADOThread_userreg(const QString& baseUrl, const QString& registrationText, Report report,
                       QObject* context);

protected:
    void run() override;

private:
    const QString m_url;
    const Report m_report;
};
