#pragma once

#include "account/SingleRequestThread.h"

// Sends one sign-up and hands the reply (empty when none came) to its report.
class TADOThread_userreg final : public SingleRequestThread
{
public:
    // `report` runs on the UI thread while `context` exists.
    TADOThread_userreg(const QString& baseUrl, const QString& registrationText, Report report,
                       QObject* context);
};
