// Load on dovetrail-server: N concurrent clients request group pages for S seconds over
// loopback, each on its own kept-alive connection, and the run reports requests per second,
// p50/p99 latency and errors. Starts its own server on a temporary data file unless --port
// names a running one.
//
//   bench_server_load [--seconds 30] [--clients 20] [--demo-groups 20000]
//                     [--port P --account NAME:PASSWORD]
//   bench_server_load --compare [--rounds 5] [--seconds 6] [--clients 20] [--demo-groups 20000]
//
// --compare records the server's reply to every search of the rotation, starts the trivial
// responder (bench_trivial_responder: the same HTTP library with the server's former thread and
// keep-alive settings, replaying those replies), and loads both in turn, round after round. It
// prints the medians of the ratios server / responder, since only a ratio measured in one run
// means something on a shared machine.

#include "bench/GroupPageLoad.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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
    QString account = QStringLiteral("bench");
    QString password = QStringLiteral("bench123");
};

bool ParseArguments(const QStringList& args, Settings& settings)
{
    bool secondsGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& option = args[i];
        if (option == QStringLiteral("--compare")) {
            settings.compare = true;
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const QString& value = args[++i];
        if (option == QStringLiteral("--seconds")) {
            settings.seconds = value.toInt();
            secondsGiven = true;
        } else if (option == QStringLiteral("--clients"))
            settings.clients = value.toInt();
        else if (option == QStringLiteral("--demo-groups"))
            settings.demoGroups = value.toInt();
        else if (option == QStringLiteral("--port"))
            settings.port = value.toInt();
        else if (option == QStringLiteral("--rounds"))
            settings.rounds = value.toInt();
        else if (option == QStringLiteral("--account")) {
            settings.account = value.section(u':', 0, 0);
            settings.password = value.section(u':', 1);
        } else
            return false;
    }
    if (settings.compare && !secondsGiven)
        settings.seconds = 6;
    return settings.seconds > 0 && settings.clients > 0 && settings.demoGroups > 0 && settings.rounds > 0 &&
           !(settings.compare && settings.port != 0);
}

// The server's reply to every search of the rotation, keyed as the responder looks them up.
QHash<QByteArray, QByteArray> RecordReplies(const Settings& settings)
{
    QHash<QByteArray, QByteArray> replies;
    httplib::Client client("127.0.0.1", settings.port);
    client.set_url_encode(false);
    const QString key = MakeRequestKey();
    const QString name = EncipherField(settings.account, key);
    const QString digest = Md5Hex(settings.password);
    for (long n = 0; n < RotationLength(); ++n) {
        const QStringList fields = GroupPageFields(n, name, digest, key);
        const QString url =
            MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqun.asp"), fields);
        const httplib::Result result = client.Get(url.toStdString());
        if (!result || result->status != 200)
            return {};
        replies.insert(ReplayKey(fields), QByteArray::fromStdString(result->body));
    }
    return replies;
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

double Median(std::vector<double> values)
{
    return Percentile(std::move(values), 0.5);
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
    const LoadTarget server{settings.port, settings.account, settings.password};
    const LoadTarget anchor{responderPort, settings.account, settings.password};
    std::vector<double> throughput;
    std::vector<double> tail;
    long errors = 0;
    for (int round = 1; round <= settings.rounds; ++round) {
        // Each goes first every other round, so that a change in the machine's other load
        // does not always fall on the same side.
        LoadSummary a;
        LoadSummary b;
        if (round % 2 == 1) {
            a = RunGroupPageLoad(server, settings.clients, settings.seconds);
            b = RunGroupPageLoad(anchor, settings.clients, settings.seconds);
        } else {
            b = RunGroupPageLoad(anchor, settings.clients, settings.seconds);
            a = RunGroupPageLoad(server, settings.clients, settings.seconds);
        }
        std::printf("round %d: dovetrail-server   %s\n", round, qPrintable(Describe(a)));
        std::printf("round %d: trivial responder  %s\n", round, qPrintable(Describe(b)));
        throughput.push_back(b.perSecond > 0 ? a.perSecond / b.perSecond : 0);
        tail.push_back(b.p99Ms > 0 ? a.p99Ms / b.p99Ms : 0);
        errors += a.errors + b.errors;
    }
    responder.terminate();
    responder.waitForFinished(30'000);
    std::printf("dovetrail-server / trivial responder, %d clients, median of %d rounds of %d s: "
                "requests/s %.2fx (target >= 0.70), p99 %.2fx (target <= 3.00), errors %ld\n",
                settings.clients, settings.rounds, settings.seconds, Median(throughput), Median(tail),
                errors);
    return errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!ParseArguments(app.arguments(), settings)) {
        std::fprintf(stderr, "usage: bench_server_load [--seconds S] [--clients N] [--demo-groups N] "
                             "[--port P --account NAME:PASSWORD]\n"
                             "       bench_server_load --compare [--rounds R] [--seconds S] [--clients N] "
                             "[--demo-groups N]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> server;
    const int threads = settings.clients + 8;
    if (settings.port == 0) {
        server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                 dir.filePath(QStringLiteral("bench.sqlite")),
                                                 dir.filePath(QStringLiteral("server.log")));
        QElapsedTimer started;
        started.start();
        const QString account =
            QStringLiteral("%1:%2:2000000000:2000000000:100:5").arg(settings.account, settings.password);
        if (!server->Start({QStringLiteral("--quiet"), QStringLiteral("--threads"), QString::number(threads),
                            QStringLiteral("--demo-groups"), QString::number(settings.demoGroups),
                            QStringLiteral("--account"), account})) {
            std::fprintf(stderr, "server did not start: %s\n", qPrintable(server->Error()));
            return 1;
        }
        settings.port = server->Port();
        std::printf("server with %d demo groups ready after %lld ms\n", settings.demoGroups,
                    static_cast<long long>(started.elapsed()));
    }

    int result = 0;
    if (settings.compare) {
        result = Compare(settings, threads, dir.path());
    } else {
        const LoadSummary summary = RunGroupPageLoad({settings.port, settings.account, settings.password},
                                                     settings.clients, settings.seconds);
        std::printf("group pages: %d clients, %d s: %s\n", settings.clients, settings.seconds,
                    qPrintable(Describe(summary)));
        result = summary.errors == 0 ? 0 : 1;
    }
    if (server && server->Stop() != 0) {
        std::fprintf(stderr, "server did not stop cleanly\n");
        return 1;
    }
    return result;
}
