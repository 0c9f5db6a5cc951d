// dovetrail-server: the service that Mirrowby logs in to, searches groups with and extracts
// members from. Serves the pages below /dovetrail/ and the presence page at the root.

#include "server/AccountStore.h"
#include "server/CategoryTable.h"
#include "server/ControlPage.h"
#include "server/Database.h"
#include "server/DemoData.h"
#include "server/Faults.h"
#include "server/GroupIndex.h"
#include "server/GuessLimits.h"
#include "server/HttpFront.h"
#include "server/HttpServer.h"
#include "server/RequestLog.h"
#include "server/ServerOptions.h"
#include "server/Service.h"
#include "service/FieldCipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <memory>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace {

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The data file holds the accounts' hashes and balances: only its owner may read it. A file
// left readable by an older start is closed up too; a folder that existed is left as it is (it
// may be one the user shares, such as /tmp).
void KeepPrivate(const QString& dataFile)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString path = dataFile + QLatin1StringView(suffix);
        if (QFileInfo(path).isFile())
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

int Run(const ServerOptions& options, const sigset_t& stopSignals)
{
    QDir().mkpath(QFileInfo(options.dataFile).absolutePath());
    KeepPrivate(options.dataFile);
    Database db(options.dataFile);
    AccountStore accounts(db);
    ServiceConfig config = options.service;
    config.seed = PrepareData(db, accounts, CategoryTable::BuiltIn(), options.demo);
    for (const AccountSpec& account : options.accounts)
        accounts.Put(account.name, Md5Hex(account.password), account.limits);
    for (const QString& name : options.inUse) {
        if (!accounts.SetInUse(name, true))
            Print(stderr, QStringLiteral("dovetrail-server: --in-use: no account \"%1\"").arg(name));
    }
    GroupIndex groups(options.searchCacheBytes);
    groups.Load(db);

    Faults faults;
    for (const QString& rule : options.faults) {
        QString error;
        const auto parsed = Faults::Parse(rule, &error);
        faults.Set(parsed->first, parsed->second);
    }
    RequestLog log(options.quiet ? nullptr : stderr);
    GuessLimits limits(options.guess);
    Service service(accounts, groups, limits, config);
    std::unique_ptr<ControlPage> control;
    if (options.controlPage)
        control = std::make_unique<ControlPage>(faults, accounts, groups, log);
    HttpFront front(service, faults, log, control.get());

    HttpServer server(options.threads);
    front.Install(server);

    const std::string host = options.bindAddress.toStdString();
    const int port = server.Bind(host, options.port);
    if (port <= 0) {
        Print(stderr, QStringLiteral("dovetrail-server: cannot listen on %1:%2")
                          .arg(options.bindAddress)
                          .arg(options.port));
        return 1;
    }
    // The control page's token goes to whoever started the server, before the ready line.
    if (control)
        Print(
            stdout,
            QStringLiteral("dovetrail-server control token: %1").arg(QString::fromLatin1(control->Token())));
    // Tests and scripts wait for this line; it carries the port when --port 0 picked one.
    Print(stdout, QStringLiteral("dovetrail-server listening on http://%1:%2/ (%3 groups, data %4)")
                      .arg(options.bindAddress)
                      .arg(port)
                      .arg(groups.Size())
                      .arg(QDir::toNativeSeparators(options.dataFile)));

    std::thread waiter([&server, &stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    pthread_kill(waiter.native_handle(), SIGTERM); // wakes the waiter if no signal came
    waiter.join();
    Print(stderr, listened ? QStringLiteral("dovetrail-server stopped")
                           : QStringLiteral("dovetrail-server: listening failed"));
    return listened ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Whatever the server creates (its data folder, the data file, the file's log and shared
    // memory files beside it) is for its owner alone.
    umask(077);

    // Every thread inherits the blocked stop signals; only the waiter takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<ServerOptions> options = ParseOptions(arguments, &error);
    if (!options) {
        bool asked = false;
        for (const char* option : {"--help", "-h", "--version", "-v"})
            asked = asked || arguments.contains(QLatin1StringView(option));
        Print(asked ? stdout : stderr, error);
        return asked ? 0 : 2;
    }
    try {
        return Run(*options, stopSignals);
    } catch (const std::exception& failure) {
        Print(stderr, QStringLiteral("dovetrail-server: %1").arg(QString::fromLocal8Bit(failure.what())));
        return 1;
    }
}
