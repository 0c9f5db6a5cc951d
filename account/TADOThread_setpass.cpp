/*
 * Builds the reset address from its fields, gives it to the base class and starts the thread at
 * once, so creating the object sends the request.
 */
#include "account/TADOThread_setpass.h"

#include "account/AccountRules.h"

TADOThread_setpass::TADOThread_setpass(const QString& baseUrl, const QString& name, const QString& question,
                                       const QString& answer, const QString& newPassword,
                                       const QString& requestKey, Report report, QObject* context)
    : SingleRequestThread(PasswordResetUrl(baseUrl, name, question, answer, newPassword, requestKey),
                          std::move(report), context)
{
    start();
}
