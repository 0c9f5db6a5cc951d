#pragma once

#include "account/SingleRequestThread.h"

// Sends one password reset and hands the reply (empty when none came) to its report.
class TADOThread_setpass final : public SingleRequestThread
{
public:
    // Enciphered name, question and answer; the new password as typed; the key they were made
    // under. `report` runs on the UI thread while `context` exists.
    TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                       const QString& answer, const QString& newPassword, const QString& requestKey,
                       Report report, QObject* context);
};
