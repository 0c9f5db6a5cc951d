#pragma once

#include <QLoggingCategory>

// One logging category per area of the program, so that someone looking into a failure can turn
// an area up or down with QT_LOGGING_RULES (for example "mirrowby.http.debug=true" or
// "mirrowby.journal.warning=false"). Failures are logged as warnings, which Qt shows by default;
// nothing here ever logs a password, a digest or a key.
Q_DECLARE_LOGGING_CATEGORY(lcApp)     // mirrowby.app: start-up, login, carried files, settings
Q_DECLARE_LOGGING_CATEGORY(lcHttp)    // mirrowby.http: requests that failed and why
Q_DECLARE_LOGGING_CATEGORY(lcJournal) // mirrowby.journal: the results journal's file
Q_DECLARE_LOGGING_CATEGORY(lcExport)  // mirrowby.export: files that could not be written
Q_DECLARE_LOGGING_CATEGORY(lcTools)   // mirrowby.tools: the number-list tools
Q_DECLARE_LOGGING_CATEGORY(lcAccount) // mirrowby.account: sign-up and password reset
