// dovetrail-server: the service that Mirrowby logs in to, searches groups with and extracts
// members from. Serves the pages below /dovetrail/ and the presence page at the root.

#include "server/CategoryTable.h"
#include "server/DemoData.h"
#include "server/ServerOptions.h"
#include "server/accounts/AccountPolicy.h"
#include "server/http/HttpFront.h"
#include "server/http/RequestLog.h"
#include "server/metrics/MeteredStore.h"
#include "server/metrics/Metrics.h"
#include "server/metrics/OperatorPages.h"
#include "server/pages/ControlPage.h"
#include "server/pages/Faults.h"
#include "server/pages/GroupIndex.h"
#include "server/pages/PageDispatch.h"
#include "server/pages/ServicePages.h"
#include "server/store/OpenStore.h"
#include "server/store/StoreLocation.h"
#include "service/FieldCipher.h"
#include "service/ProgramInfo.h"

#include <QDir>

#include <malloc.h>
#include <systemd/sd-daemon.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// After the stop signal, how long /healthz answers 503 while everything else is served as
// before, so that a balancer takes the server out of rotation before it stops taking
// connections: a balancer checking every second does so after two or three failed checks.
// Held only once /healthz has been asked since the start: with nobody checking, nobody needs it.
constexpr auto kHealthGrace = std::chrono::seconds(4);
// From the stop signal to the end, in all: the grace, then the requests already read (a store
// call waits at most 5 s).
constexpr auto kStopLimit = std::chrono::seconds(10);
// The allocator keeps an arena of free memory for each thread that allocates, up to eight per
// core: thirty-odd here, one per worker. After a burst of large replies each holds its own
// scattered remains, which giving memory back cannot return. Small blocks come from each
// thread's own cache without a lock, so eight arenas serve the threads without their waiting on
// each other (four cost searches a tenth of their rate), and leave a burst's remains in eight.
constexpr int kMallocArenas = 8;

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

int Run(const ServerOptions& options, const sigset_t& stopSignals)
{
    const std::unique_ptr<Store> store = OpenStore(options.dataFile, options.dbConnections);
    // What the account policy and the pages ask of the store is timed and counted (the accounts
    // that --account puts in at start too); filling a new store is not.
    Metrics metrics;
    MeteredStore metered(*store, metrics);
    AccountPolicy accounts(metered, options.guess);
    ServiceConfig config = options.service;
    std::vector<AccountRow> demoAccounts;
    for (const DemoAccount& account : DemoAccounts())
        demoAccounts.push_back(
            AccountPolicy::NewRow(account.name, Md5Hex(account.password), {}, {}, account.limits));
    config.seed = store->Prepare(CategoryTable::BuiltIn(), options.demo, demoAccounts);
    for (const AccountSpec& account : options.accounts)
        accounts.Put(account.name, Md5Hex(account.password), account.limits);
    for (const QString& name : options.inUse) {
        if (!store->SetInUse(name, true))
            Print(stderr, QStringLiteral("dovetrail-server: --in-use: no account \"%1\"").arg(name));
    }
    GroupIndex groups(options.searchCacheBytes);
    groups.Load(*store);

    Faults faults;
    for (const QString& rule : options.faults) {
        QString error;
        const auto parsed = Faults::Parse(rule, &error);
        faults.Set(parsed->first, parsed->second);
    }
    RequestLog log(options.quiet ? nullptr : stderr);
    ServicePages pages(metered, accounts, groups, config);
    std::unique_ptr<ControlPage> control;
    if (options.controlPage)
        control = std::make_unique<ControlPage>(faults, metered, groups, log);
    OperatorPages operatorPages(metrics, metered);
    PageDispatch dispatch(pages, faults, log, control.get(), metrics, &operatorPages);

    std::atomic<bool> healthAsked{false};
    HttpFront::Config frontConfig;
    frontConfig.workers = options.threads;
    frontConfig.maxConnections = options.maxConnections;
    frontConfig.trustedProxies = options.trustedProxies;
    frontConfig.answer = [&dispatch, &healthAsked](const HttpRequest& request, const HttpExchange& exchange) {
        if (request.target.rfind("/healthz", 0) == 0)
            healthAsked.store(true, std::memory_order_relaxed);
        dispatch.Answer(request, exchange);
    };
    frontConfig.takesPost = [&dispatch](const std::string& path) {
        return dispatch.TakesPost(path);
    };
    frontConfig.logRefusal = [&dispatch](const std::string& path, int status, const std::string& why) {
        dispatch.LogRefusal(path, status, why);
    };
    HttpFront front(std::move(frontConfig));
    if (control)
        control->ShowConnectionsOf(front);
    operatorPages.ShowConnectionsOf(front);
    if (front.MaxConnections() < options.maxConnections)
        Print(stderr, QStringLiteral("dovetrail-server: the limit on open files allows %1 connections")
                          .arg(front.MaxConnections()));

    const int port = front.Bind(options.bindAddress.toStdString(), options.port);
    if (port <= 0) {
        Print(stderr, QStringLiteral("dovetrail-server: cannot listen on %1:%2")
                          .arg(options.bindAddress)
                          .arg(options.port));
        return 1;
    }
    front.Start();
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
                      .arg(PrintableLocation(options.dataFile)));

    sd_notify(0, "READY=1"); // for a unit of Type=notify; nothing outside systemd

    int signal = 0;
    sigwait(&stopSignals, &signal);
    sd_notify(0, "STOPPING=1");
    front.Drain(healthAsked ? std::chrono::milliseconds(kHealthGrace) : std::chrono::milliseconds(0),
                kStopLimit);
    Print(stderr, QStringLiteral("dovetrail-server stopped"));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Whatever the server creates (its data folder, the data file, the file's log and shared
    // memory files beside it) is for its owner alone.
    umask(077);
    mallopt(M_ARENA_MAX, kMallocArenas); // before any thread allocates

    // Every thread inherits the blocked stop signals; only the waiter takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (const std::optional<int> answered =
            AnswerInfoOption(argc, argv, "dovetrail-server", ServerHelpText().constData()))
        return *answered;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<ServerOptions> options = ParseOptions(arguments, &error);
    if (!options) {
        Print(stderr, error);
        return 2;
    }
    try {
        return Run(*options, stopSignals);
    } catch (const std::exception& failure) {
        Print(stderr, QStringLiteral("dovetrail-server: %1").arg(QString::fromLocal8Bit(failure.what())));
        return 1;
    }
}
