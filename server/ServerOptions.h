#pragma once

#include "server/DemoData.h"
#include "server/GroupIndex.h"
#include "server/GuessLimits.h"
#include "server/Service.h"
#include "server/Store.h"

#include <QString>
#include <QStringList>

#include <optional>

// An account given on the command line: NAME:PASSWORD:MEMBERS:GROUPS:PAGE:BATCH.
struct AccountSpec
{
    QString name;
    QString password;
    AccountLimits limits;
};

struct ServerOptions
{
    QString bindAddress = QStringLiteral("127.0.0.1");
    int port = 18360; // 0 = any free port, printed on the ready line
    QString dataFile;
    int threads = 32;
    qint64 searchCacheBytes = GroupIndex::kDefaultCacheBytes;
    DemoOptions demo;
    ServiceConfig service;
    GuessPolicy guess;
    QList<AccountSpec> accounts;
    QStringList inUse;
    QStringList faults;
    bool controlPage = false;
    bool quiet = false;
};

// Nothing, with `error` set, on a bad command line; `error` holds the help text or the version
// line when asked.
std::optional<ServerOptions> ParseOptions(const QStringList& arguments, QString* error);
// <data folder>/dovetrail-server/dovetrail.sqlite
QString DefaultDataFile();
