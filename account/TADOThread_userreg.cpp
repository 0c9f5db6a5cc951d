/*
 * Builds the sign-up address from the finished registration text and starts the request on
 * construction.
 */
#include "account/TADOThread_userreg.h"

#include "account/AccountRules.h"

TADOThread_userreg::TADOThread_userreg(const QString& baseUrl, const QString& registrationText, Report report,
                                       QObject* context)
    : SingleRequestThread(SignUpUrl(baseUrl, registrationText), std::move(report), context)
{
    start();
}
