#pragma once

#include "server/DemoData.h"
#include "server/accounts/GuessLimits.h"
#include "server/http/ProxyHeader.h"
#include "server/pages/GroupIndex.h"
#include "server/pages/ServicePages.h"
#include "server/store/Store.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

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
    int threads = 32;          // worker threads that run the pages
    int maxConnections = 4096; // open connections in all
    // Balancers whose connections begin with a PROXY protocol header naming the client.
    std::vector<AddressRange> trustedProxies;
    // Connections to a PostgreSQL database. PostgreSQL allows 100 by default, so six servers
    // with their pools fit in one unless the operator says otherwise.
    static constexpr int kDefaultDbConnections = 16;
    int dbConnections = kDefaultDbConnections;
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

// The most --max-connections may ask for: each connection costs a descriptor and a few KiB.
constexpr int kMostConnections = 1'000'000;

// Nothing, with `error` set, on a bad command line. --help and --version are answered before.
std::optional<ServerOptions> ParseOptions(const QStringList& arguments, QString* error);
// What --help prints.
QByteArray ServerHelpText();
// <data folder>/dovetrail-server/dovetrail.sqlite
QString DefaultDataFile();
