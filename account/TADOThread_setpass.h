#pragma once

#include "service/WorkerThread.h"

#include <QString>

#include <functional>

// Sends one password reset and hands the reply (empty when none came) to its report.
class TADOThread_setpass final : public WorkerThread
{
public:
    using Report = std::function<void(const QString& reply)>;

    // Enciphered name, question and answer; the new password as typed; the key they were made
    // under. `report` runs on the UI thread while `context` exists.
    TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                       const QString& answer, const QString& newPassword, const QString& requestKey,
                       Report report, QObject* context);

protected:
    void run() override;

private:
    const QString m_url;
    const Report m_report;
};
