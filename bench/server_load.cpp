// Load on dovetrail-server: N concurrent clients request group pages for S seconds over
// loopback, each on its own kept-alive connection, and the run reports requests per second,
// p50/p99 latency and errors. Starts its own server on a temporary data file unless --port
// names a running one.
//
//   bench_server_load [--seconds 30] [--clients 20] [--demo-groups 20000] [--page groups|members]
//                     [--port P --account NAME:PASSWORD]
//   bench_server_load --compare [--rounds 5] [--seconds 6] [--clients 20] [--demo-groups 20000]
//   bench_server_load --against DIR [--rounds 5] [--seconds 6] [--clients 20] [--page groups|members]
//   bench_server_load --stores [--rounds 3] [--seconds 6] [--clients 20] [--demo-groups 20000]
//   bench_server_load --nginx [--rounds 5] [--seconds 6] [--clients N] [--cores N] [--threads N]
//   bench_server_load --balancer [--rounds 5] [--seconds 6] [--clients 20] [--demo-groups 20000]
//
// --balancer loads one, two and three servers on one PostgreSQL database through HAProxy with
// packaging/haproxy.cfg (the PROXY protocol to the servers), each server on two cores of its own
// where the machine has them (bench/BalancerLoad.cpp).
//
// --stores loads one server on SQLite, one on PostgreSQL and two on one PostgreSQL database
// (the clients spread over both) in turn, round after round, with the search page and with the
// charging member page, and prints each one's requests per second and p99 (medians of the
// rounds) and the ratio two servers / one server on PostgreSQL. It starts a throw-away cluster
// as the tests do (Debian's postgresql package).
//
// --nginx records the server's replies of both pages, starts Debian's nginx serving them as
// static files (NginxAnchor) on the same cores as the server (the first --cores N of this
// process's, by default half; the clients run on the rest), and loads the server and nginx in
// turn, with 20 and with 200 connections (the 200 from four loopback addresses) unless
// --clients gives one count. It prints the medians of the ratios server / nginx, one
// fdatasync's time in the server's data folder and the bound that puts on a charging page
// (connections / that time: each request waits for a flush).
//
// --threads N gives the server's (and the responder's) worker threads; by default one per
// client and 8 more (with --nginx the server's own default). With --clients 200 --threads 20
// connections outnumber workers ten to one.
//
// Both pages charge the account for every reply: --page members asks for the members of one
// group per request (a few hundred members charged each time) instead of group pages.
//
// --against DIR starts a second server from the dovetrail-server in DIR (another build) on its
// own data file and loads the two in turn, round after round, printing the medians of the ratios
// this build / that build.
//
// --compare records the server's reply to every search of the rotation, starts the trivial
// responder (bench_trivial_responder: the server's own HTTP front with the same threads, replaying
// those replies), and loads both in turn, round after round. It
// prints the medians of the ratios server / responder, since only a ratio measured in one run
// means something on a shared machine.

#include "bench/BalancerLoad.h"
#include "bench/GroupPageLoad.h"
#include "bench/NginxAnchor.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Settings
{
    int seconds = 30;
    int clients = 20;
    int demoGroups = 20000;
    int port = 0;
    int rounds = 5;
    bool compare = false;
    bool stores = false;
    bool balancer = false;
    bool members = false;
    bool nginx = false;
    bool clientsGiven = false;
    int cores = 0;   // --nginx: the cores of the servers; 0: half of this process's
    int threads = 0; // the server's (and the responder's) workers; 0: one per client and 8 more
    QString against; // the folder of another build's server
    QString account = QStringLiteral("bench");
    QString password = QStringLiteral("bench123");
};

bool ParseArguments(const QStringList& args, Settings& settings)
{
    bool secondsGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == QStringLiteral("--balancer")) {
            settings.balancer = true;
            continue;
        }
        if (option == QStringLiteral("--compare") || option == QStringLiteral("--stores") ||
            option == QStringLiteral("--nginx")) {
            (option == QStringLiteral("--compare")  ? settings.compare
             : option == QStringLiteral("--stores") ? settings.stores
                                                    : settings.nginx) = true;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const QString& value = args[++i];
        if (option == QStringLiteral("--seconds")) {
            settings.seconds = value.toInt();
            secondsGiven = true;
        } else if (option == QStringLiteral("--clients")) {
            settings.clients = value.toInt();
            settings.clientsGiven = true;
        } else if (option == QStringLiteral("--cores"))
            settings.cores = value.toInt();
        else if (option == QStringLiteral("--demo-groups"))
            settings.demoGroups = value.toInt();
        else if (option == QStringLiteral("--port"))
            settings.port = value.toInt();
        else if (option == QStringLiteral("--threads"))
            settings.threads = value.toInt();
        else if (option == QStringLiteral("--rounds"))
            settings.rounds = value.toInt();
        else if (option == QStringLiteral("--against"))
            settings.against = value;
        else if (option == QStringLiteral("--page") && (value == u"groups" || value == u"members"))
            settings.members = value == u"members";
        else if (option == QStringLiteral("--account")) {
            settings.account = value.section(u':', 0, 0);
            settings.password = value.section(u':', 1);
        } else
            return false;
    }
    const bool rounds = settings.compare || settings.stores || settings.nginx || settings.balancer ||
                        !settings.against.isEmpty();
    if (rounds && !secondsGiven)
        settings.seconds = 6;
    return settings.seconds > 0 && settings.clients > 0 && settings.demoGroups > 0 && settings.rounds > 0 &&
           !(rounds && settings.port != 0) && !(settings.compare && !settings.against.isEmpty()) &&
           !(settings.compare && settings.members) &&
           !(settings.stores && (settings.compare || settings.members)) && settings.cores >= 0 &&
           !(settings.nginx &&
             (settings.compare || settings.stores || settings.members || !settings.against.isEmpty())) &&
           !(settings.balancer &&
             (settings.compare || settings.stores || settings.nginx || settings.members));
}

// The server's reply to every search of the rotation, keyed as the responder looks them up.
QHash<QByteArray, QByteArray> RecordReplies(const Settings& settings)
{
    QHash<QByteArray, QByteArray> replies;
    const ServerClient client(settings.port);
    const QString key = MakeRequestKey();
    const QString name = EncipherField(settings.account, key);
    const QString digest = Md5Hex(settings.password);
    for (long n = 0; n < RotationLength(); ++n) {
        const QStringList fields = GroupPageFields(n, name, digest, key);
        const QString url =
            MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqun.asp"), fields);
        const RawReply reply = client.Raw(url.toUtf8());
        if (!reply.answered || reply.status != 200)
            return {};
        replies.insert(ReplayKey(fields), reply.body);
    }
    return replies;
}

// A server from the build in `binDir` on a new data file in `folder` (or on the store `db`),
// loaded with the bench account.
std::unique_ptr<ServerProcess> StartServer(const Settings& settings, const QString& binDir,
                                           const QString& folder, const QString& db = {})
{
    QDir().mkpath(folder);
    auto server =
        std::make_unique<ServerProcess>(binDir, db.isEmpty() ? folder + QStringLiteral("/bench.sqlite") : db,
                                        folder + QStringLiteral("/server.log"));
    const QString account =
        QStringLiteral("%1:%2:2000000000:2000000000:100:5").arg(settings.account, settings.password);
    QStringList arguments = {QStringLiteral("--quiet"), QStringLiteral("--demo-groups"),
                             QString::number(settings.demoGroups), QStringLiteral("--account"), account};
    if (settings.threads > 0)
        arguments << QStringLiteral("--threads") << QString::number(settings.threads);
    if (!server->Start(arguments)) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server->Error()));
        return nullptr;
    }
    return server;
}

// bench_trivial_responder as a child process; its port once it listens, or 0.
int StartResponder(QProcess& process, const QString& repliesFile, int threads)
{
    process.start(
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_trivial_responder"),
        {QStringLiteral("--replies"), repliesFile, QStringLiteral("--threads"), QString::number(threads)});
    static const QRegularExpression ready(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    while (process.waitForReadyRead(30'000)) {
        while (process.canReadLine()) {
            const QRegularExpressionMatch match = ready.match(QString::fromLocal8Bit(process.readLine()));
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
    }
    return 0;
}

// Numbers of groups that every demo data set holds, for member batches: the first page of a
// search in a category with thousands of groups.
QStringList MemberBatchGroups(const LoadTarget& target)
{
    const QString key = MakeRequestKey();
    const QStringList fields = {EncipherField(target.account, key),
                                Md5Hex(target.password),
                                EscapeTypedField(QStringLiteral("欢迎")),
                                QStringLiteral("0"),
                                QStringLiteral("1"),
                                QStringLiteral("0"),
                                key,
                                QStringLiteral("0")};
    const RawReply reply =
        ServerClient(target.port)
            .Raw(
                MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqun.asp"), fields).toUtf8());
    QStringList numbers;
    if (reply.answered && reply.status == 200) {
        for (const GroupRecord& record : ParseGroupPage(FromGbk(reply.body)).records)
            numbers.append(record.number);
    }
    return numbers;
}

// The load of the page that --page chose, on `target`; nothing when it cannot be made.
std::optional<PageUnderLoad> PageLoad(const Settings& settings, int port)
{
    LoadTarget target{port, settings.account, settings.password};
    if (!settings.members)
        return PageUnderLoad{"group page", target, GroupPageFields, RotationLength(), 0.5};
    const QStringList numbers = MemberBatchGroups(target);
    if (numbers.isEmpty())
        return std::nullopt;
    target.page = QStringLiteral("getqq.asp");
    return PageUnderLoad{"member page", target,
                         [numbers](long n, const QString& name, const QString& digest, const QString& key) {
                             return QStringList{name, digest, key, numbers[n % numbers.size()]};
                         },
                         numbers.size(), 0.4};
}

int Compare(const Settings& settings, int threads, const QString& scratch)
{
    const QHash<QByteArray, QByteArray> replies = RecordReplies(settings);
    if (replies.isEmpty()) {
        std::fprintf(stderr, "could not record the server's replies\n");
        return 1;
    }
    const QString repliesFile = scratch + QStringLiteral("/replies.bin");
    QFile file(repliesFile);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QDataStream out(&file);
    out << replies;
    file.close();

    QProcess responder;
    const int responderPort = StartResponder(responder, repliesFile, threads);
    if (responderPort == 0) {
        std::fprintf(stderr, "the trivial responder did not start\n");
        return 1;
    }
    const RoundMedians medians =
        RunRounds(settings.rounds, settings.clients, settings.seconds,
                  {"dovetrail-server ", {settings.port, settings.account, settings.password}},
                  {"trivial responder", {responderPort, settings.account, settings.password}});
    responder.terminate();
    responder.waitForFinished(30'000);
    std::printf("dovetrail-server / trivial responder, %d clients, median of %d rounds of %d s: "
                "requests/s %.2fx (target >= 0.80), p99 %.2fx (target <= 2.00), errors %ld\n",
                settings.clients, settings.rounds, settings.seconds, medians.throughput, medians.tail,
                medians.errors);
    return medians.errors == 0 ? 0 : 1;
}

// Loads this build's server and another build's in turn; the ratios are this / that.
int CompareBuilds(const Settings& settings, const QString& scratch)
{
    const auto ours = PageLoad(settings, settings.port);
    std::unique_ptr<ServerProcess> other =
        StartServer(settings, settings.against, scratch + QStringLiteral("/other"));
    const auto theirs = other ? PageLoad(settings, other->Port()) : std::nullopt;
    if (!ours || !theirs) {
        std::fprintf(stderr, "could not load both servers\n");
        return 1;
    }
    const RoundMedians medians = RunRounds(settings.rounds, settings.clients, settings.seconds,
                                           {"this build", ours->target, ours->fields},
                                           {"other build", theirs->target, theirs->fields});
    const int stopped = other->Stop();
    std::printf("%s, this build / %s, %d clients, median of %d rounds of %d s: requests/s %.2fx, p99 %.2fx, "
                "errors %ld\n",
                settings.members ? "member batches" : "group pages", qPrintable(settings.against),
                settings.clients, settings.rounds, settings.seconds, medians.throughput, medians.tail,
                medians.errors);
    return medians.errors == 0 && stopped == 0 ? 0 : 1;
}

// One server on SQLite, one on PostgreSQL, two on one PostgreSQL database; each page on each.
int CompareStores(Settings settings, const QString& scratch)
{
    PostgresCluster cluster;
    if (!cluster.Start()) {
        std::fprintf(stderr, "no PostgreSQL cluster: %s\n", qPrintable(cluster.Error()));
        return 1;
    }
    const QString alone = cluster.NewDatabase();
    const QString shared = cluster.NewDatabase();
    const QString bin = QStringLiteral(MIRROWBY_BIN_DIR);
    std::vector<std::unique_ptr<ServerProcess>> servers;
    servers.push_back(StartServer(settings, bin, scratch + QStringLiteral("/sqlite")));
    servers.push_back(StartServer(settings, bin, scratch + QStringLiteral("/pg1"), alone));
    servers.push_back(StartServer(settings, bin, scratch + QStringLiteral("/pg2a"), shared));
    servers.push_back(StartServer(settings, bin, scratch + QStringLiteral("/pg2b"), shared));
    if (alone.isEmpty() || shared.isEmpty() ||
        std::any_of(servers.begin(), servers.end(), [](const auto& server) { return !server; }))
        return 1;
    const char* const labels[] = {"SQLite, 1 server       ", "PostgreSQL, 1 server   ",
                                  "PostgreSQL, 2 servers  "};
    long errors = 0;
    for (const bool members : {false, true}) {
        settings.members = members;
        std::vector<PageUnderLoad> setups;
        for (const int server : {0, 1, 2}) {
            auto load = PageLoad(settings, servers[static_cast<size_t>(server)]->Port());
            if (!load)
                return 1;
            if (server == 2)
                load->target.spread = {servers[2]->Port(), servers[3]->Port()};
            setups.push_back(*load);
        }
        std::vector<double> perSecond[3];
        std::vector<double> p99[3];
        std::vector<double> twoOverOne;
        for (int round = 0; round < settings.rounds; ++round) {
            double rates[3] = {};
            for (int step = 0; step < 3; ++step) {
                const int setup = (round + step) % 3; // each goes first in turn
                const PageUnderLoad& load = setups[static_cast<size_t>(setup)];
                const LoadSummary summary =
                    RunGroupPageLoad(load.target, settings.clients, settings.seconds, load.fields);
                rates[setup] = summary.perSecond;
                perSecond[setup].push_back(summary.perSecond);
                p99[setup].push_back(summary.p99Ms);
                errors += summary.errors;
            }
            twoOverOne.push_back(rates[1] > 0 ? rates[2] / rates[1] : 0);
        }
        const char* page = members ? "member batches (charging)" : "group pages (search)";
        for (int setup = 0; setup < 3; ++setup)
            std::printf("%s, %s: %.0f requests/s, p99 %.2f ms\n", page, labels[setup],
                        Median(perSecond[setup]), Median(p99[setup]));
        std::printf("%s, PostgreSQL 2 servers / 1 server: requests/s %.2fx\n", page, Median(twoOverOne));
    }
    std::printf("%d clients, median of %d rounds of %d s each, errors %ld\n", settings.clients,
                settings.rounds, settings.seconds, errors);
    for (const auto& server : servers)
        server->Stop();
    return errors == 0 ? 0 : 1;
}

// The server and nginx on the same cores, the clients on the others; both pages, with 20 and
// with 200 connections (or --clients).
int CompareNginx(Settings settings, const QString& scratch)
{
    const std::optional<CoreSplit> cores = SplitCores(settings.cores);
    if (!cores || !PinThisThread(cores->servers)) {
        std::fprintf(stderr, "could not choose the servers' cores\n");
        return 1;
    }
    const QString folder = scratch + QStringLiteral("/server");
    std::unique_ptr<ServerProcess> server = StartServer(settings, QStringLiteral(MIRROWBY_BIN_DIR), folder);
    if (!server)
        return 1;
    NginxComparison comparison;
    comparison.clients = settings.clientsGiven ? QList<int>{settings.clients} : QList<int>{20, 200};
    comparison.rounds = settings.rounds;
    comparison.seconds = settings.seconds;
    comparison.cores = *cores;
    comparison.dataFolder = folder;
    for (const bool members : {false, true}) {
        settings.members = members;
        const std::optional<PageUnderLoad> load = PageLoad(settings, server->Port());
        if (!load) {
            std::fprintf(stderr, "no groups to ask members of\n");
            return 1;
        }
        comparison.pages.append(*load);
    }
    const int result = CompareWithNginx(comparison);
    return server->Stop() == 0 ? result : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!ParseArguments(app.arguments(), settings)) {
        std::fprintf(
            stderr,
            "usage: bench_server_load [--seconds S] [--clients N] [--demo-groups N] "
            "[--page groups|members] [--port P --account NAME:PASSWORD]\n"
            "       bench_server_load --compare [--rounds R] [--seconds S] [--clients N] [--threads N] "
            "[--demo-groups N]\n"
            "       bench_server_load --against DIR [--rounds R] [--seconds S] [--clients N] "
            "[--page groups|members]\n"
            "       bench_server_load --stores [--rounds R] [--seconds S] [--clients N] [--demo-groups N]\n"
            "       bench_server_load --nginx [--rounds R] [--seconds S] [--clients N] [--cores N] "
            "[--threads N] "
            "[--demo-groups N]\n"
            "       bench_server_load --balancer [--rounds R] [--seconds S] [--clients N] [--demo-groups "
            "N]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> server;
    if (settings.nginx)
        return CompareNginx(settings, dir.path());
    if (settings.threads <= 0)
        settings.threads = settings.clients + 8;
    const int threads = settings.threads;
    if (settings.stores)
        return CompareStores(settings, dir.path());
    if (settings.balancer) {
        BalancerRun run{settings.rounds,  settings.seconds, settings.clients,  settings.demoGroups,
                        settings.threads, settings.account, settings.password, {}};
        run.load = [&settings](int port, bool members) {
            Settings page = settings;
            page.members = members;
            return PageLoad(page, port);
        };
        return BalancerScaling(run, dir.path());
    }
    if (settings.port == 0) {
        QElapsedTimer started;
        started.start();
        server = StartServer(settings, QStringLiteral(MIRROWBY_BIN_DIR), dir.path());
        if (!server)
            return 1;
        settings.port = server->Port();
        std::printf("server with %d demo groups ready after %lld ms\n", settings.demoGroups,
                    static_cast<long long>(started.elapsed()));
    }

    int result = 0;
    if (settings.compare) {
        result = Compare(settings, threads, dir.path());
    } else if (!settings.against.isEmpty()) {
        result = CompareBuilds(settings, dir.path());
    } else if (const auto load = PageLoad(settings, settings.port)) {
        const LoadSummary summary =
            RunGroupPageLoad(load->target, settings.clients, settings.seconds, load->fields);
        std::printf("%s: %d clients, %d s: %s\n", settings.members ? "member batches" : "group pages",
                    settings.clients, settings.seconds, qPrintable(Describe(summary)));
        result = summary.errors == 0 ? 0 : 1;
    } else {
        std::fprintf(stderr, "no groups to ask members of\n");
        result = 1;
    }
    if (server && server->Stop() != 0) {
        std::fprintf(stderr, "server did not stop cleanly\n");
        return 1;
    }
    return result;
}
