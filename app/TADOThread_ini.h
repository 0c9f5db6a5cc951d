#pragma once

#include "service/HttpClient.h"
#include "service/StartupInfo.h"
#include "service/WorkerThread.h"

#include <functional>
#include <optional>

// The start-up worker: one request for the start-up information while the user types the login.
// It hands the record (nothing when the reply was unusable or did not come in time) to its report
// on the UI thread; the login window takes it from there.
class TADOThread_ini final : public WorkerThread
{
public:
    using Report = std::function<void(const std::optional<TStartupInfo>& info)>;

    // `url` is the getinfo.asp request, made within `limits`; `report` runs on the UI thread
    // while `context` exists.
    TADOThread_ini(const QString& url, const HttpLimits& limits, Report report, QObject* context);

protected:
    void run() override;

private:
    const QString m_url;
    const HttpLimits m_limits;
    const Report m_report;
};
