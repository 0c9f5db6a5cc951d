#pragma once

#include "service/HttpClient.h"
#include "service/WorkerThread.h"

#include <QString>

#include <functional>

// The login request, sent on a thread of its own so that the login window stays drawn and
// answers the user while the service takes its time. The reply (empty when none came within the
// limits) goes to the report on the UI thread, where the login acts on it.
class LoginRequestThread final : public WorkerThread
{
public:
    using Report = std::function<void(const QString& reply)>;

    // `url` is the Login.asp request, made within `limits`; `report` runs on the UI thread while
    // `context` exists. Starts at once.
    LoginRequestThread(const QString& url, const HttpLimits& limits, Report report, QObject* context);

protected:
    void run() override;

private:
    const QString m_url;
    const HttpLimits m_limits;
    const Report m_report;
};
