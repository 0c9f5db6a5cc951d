#include "service/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "mirrowby.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHttp, "mirrowby.http", QtInfoMsg)
Q_LOGGING_CATEGORY(lcJournal, "mirrowby.journal", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExport, "mirrowby.export", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTools, "mirrowby.tools", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccount, "mirrowby.account", QtInfoMsg)
