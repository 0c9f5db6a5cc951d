// dovetrail-server under attack: while 32 slow clients send a request a byte every 2 s, one
// client sends a chunked POST body without end, two clients search with distinct keywords as
// fast as they can, 64 clients read each large member batch a few bytes a second, 40 clients
// pipeline member batches and never read, and 64 idle connections from each of 127.0.0.2 to
// 127.0.0.9 wait, 20 normal clients request group pages. The run first loads the server with
// the normal clients alone (the anchor), then under attack, and prints both, their ratios, the
// attackers' counts and the server's resident memory at its highest. Last, 2,000 idle
// connections from 127.0.0.2 to 127.0.0.9 are opened at once while the normal clients run again:
// each is held or refused with 503, and the held ones are ended by the idle deadline. Then 2,000
// connections from 50 addresses pipeline member batches of 100 groups and read 16 bytes of the
// replies every 2 s while the normal clients run again, on a fresh server; a minute after they
// stop, the server's memory is looked at once more. Last, on a server with limits that never
// lock, refusals of unknown names and of wrong passwords for accounts are timed in turn, each
// name once: it prints the median of each and their ratio (target: 1.00x within the noise, so
// that the time of a refusal does not tell which names exist).
//
//   bench_server_abuse [--seconds 35] [--anchor-seconds 10] [--clients 20] [--demo-groups 20000]
//                      [--refusals 1500] [--only trickle]
//
// Targets: under attack, p99 of the normal clients at most 50 ms, no errors, and the server's
// resident memory under 200 MB; beside the 2,000 connections, no errors and none left hanging;
// beside the 2,000 trickling readers, no errors, the server's resident memory at most 200 MB, and
// at most 100 MB a minute after. `--only trickle` runs the normal clients alone and the
// trickling readers.
// The first attackers connect from 127.0.0.1 like the normal clients, so the per-address limits
// do not sort them out: the front must.

#include "bench/GroupPageLoad.h"
#include "bench/ServerAttackers.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Settings
{
    int seconds = 35; // a little over the time for writing one reply, so slow readers are cut
    int anchorSeconds = 10;
    int clients = 20;
    int demoGroups = 20000;
    int refusals = 1500; // of each kind
    bool onlyTrickle = false;
};

constexpr int kSlowClients = 32;
constexpr int kSlowByteIntervalMs = 2000;
constexpr int kFloodClients = 2;
constexpr int kSlowReaders = 64;
constexpr int kPipeliners = 40;
constexpr int kPipelinedRequests = 50;
// The batch size of the attackers' account: a reply of some 100 KB to read slowly.
constexpr int kAttackBatch = 20;
// Idle connections: as many as the front lets one address hold, from each of eight addresses.
constexpr int kIdlePerAddress = 64;
constexpr int kManyIdle = 2000;
// How long the many idle connections may take to be held or refused, and then to be ended.
constexpr int kSettleMs = 2000;
constexpr int kIdleDeadlineMs = 5000;
constexpr double kTargetP99Ms = 50;
constexpr qint64 kTargetResidentKiB = 200 * 1024;
// Readers that trickle: 40 connections from each of 50 addresses (below the cap of one address),
// each pipelining member batches of 100 groups and reading 16 bytes of the replies every 2 s.
constexpr int kTrickleAddresses = 50;
constexpr int kTricklePerAddress = 40;
constexpr int kTrickleRequests = 20;
constexpr int kTrickleBatch = 100;
constexpr int kTrickleReadBytes = 16;
constexpr int kTrickleIntervalMs = 2000;
constexpr int kAfterTrickleMs = 60'000;
constexpr qint64 kTargetAfterTrickleKiB = 100 * 1024;

struct AttackCounts
{
    std::atomic<long> slowConnections{0};
    std::atomic<long> slowEndedByServer{0};
    std::atomic<long> bodyConnections{0};
    std::atomic<long> bodyRefused{0};
    std::atomic<long long> bodyBytes{0};
};

bool ParseArguments(const QStringList& args, Settings& settings)
{
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const int value = args[i + 1].toInt();
        if (option == QStringLiteral("--seconds"))
            settings.seconds = value;
        else if (option == QStringLiteral("--anchor-seconds"))
            settings.anchorSeconds = value;
        else if (option == QStringLiteral("--clients"))
            settings.clients = value;
        else if (option == QStringLiteral("--demo-groups"))
            settings.demoGroups = value;
        else if (option == QStringLiteral("--refusals"))
            settings.refusals = value;
        else if (option == QStringLiteral("--only") && args[i + 1] == u"trickle")
            settings.onlyTrickle = true;
        else
            return false;
    }
    return args.size() % 2 == 1 && settings.seconds > 0 && settings.anchorSeconds > 0 &&
           settings.clients > 0 && settings.demoGroups > 0 && settings.refusals > 0;
}

double MedianMs(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// Refused logins of an unknown name and of an account with a wrong password, in turn, on a
// server of its own whose limits never lock; the medians of each kind, in milliseconds. Each
// name is tried once, as someone who tells names apart would try a list of them: the server's
// accounts "user0", "user1", ... against as many names it does not have, "user0x", "user1x", ...
std::pair<double, double> TimeRefusals(const QTemporaryDir& dir, int count)
{
    const QString accounts = dir.filePath(QStringLiteral("refusal-accounts.txt"));
    QFile file(accounts);
    if (!file.open(QIODevice::WriteOnly))
        return {0, 0};
    for (int i = 0; i < count; ++i)
        file.write("user" + QByteArray::number(i) + ":right123:100:10:10:5\n");
    file.close();
    ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), dir.filePath(QStringLiteral("refusals.sqlite")),
                         dir.filePath(QStringLiteral("refusals.log")));
    if (!server.Start({QStringLiteral("--quiet"), QStringLiteral("--demo-groups"), QStringLiteral("100"),
                       QStringLiteral("--accounts-from"), accounts, QStringLiteral("--guess-limits"),
                       QStringLiteral("1000000:1000000:5")})) {
        std::fprintf(stderr, "refusal server did not start: %s\n", qPrintable(server.Error()));
        return {0, 0};
    }
    const ServerClient client(server.Port());
    std::vector<double> unknown;
    std::vector<double> wrong;
    QElapsedTimer timer;
    for (int i = 0; i < count; ++i) {
        for (const bool known : {i % 2 == 0, i % 2 != 0}) {
            // "userNx" sits beside "userN" in the accounts' index, so both reads find it as warm.
            const QString name = (known ? QStringLiteral("user%1") : QStringLiteral("user%1x")).arg(i);
            timer.start();
            const QString reply = client.Login(name, QStringLiteral("wrong%1").arg(i));
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            if (reply != u"ERR")
                std::fprintf(stderr, "a refusal got \"%s\"\n", qPrintable(reply));
            (known ? wrong : unknown).push_back(ms);
        }
    }
    server.Stop();
    return {MedianMs(unknown), MedianMs(wrong)};
}

// A request head that a slow client sends a byte at a time.
QByteArray SlowRequest()
{
    const QString key = MakeRequestKey();
    return "GET /dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' +
           key.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow\r\n\r\n";
}

// All slow clients on one thread: each sends its next byte every interval, and connects again
// once the server has ended its connection.
void RunSlowClients(int port, std::atomic<bool>& stop, AttackCounts& counts)
{
    const QByteArray request = SlowRequest();
    std::vector<std::unique_ptr<RawConnection>> connections(kSlowClients);
    std::vector<int> sent(kSlowClients, 0);
    while (!stop) {
        for (size_t i = 0; i < connections.size(); ++i) {
            std::unique_ptr<RawConnection>& connection = connections[i];
            if (connection) {
                connection->Receive(0);
                if (connection->ClosedByServer()) {
                    ++counts.slowEndedByServer;
                    connection.reset();
                }
            }
            if (!connection) {
                connection = std::make_unique<RawConnection>(port);
                sent[i] = 0;
                ++counts.slowConnections;
            }
            // Never the last bytes: the request must not complete.
            connection->SendSome(request.mid(sent[i]++ % (request.size() - 4), 1));
        }
        for (int waited = 0; waited < kSlowByteIntervalMs && !stop; waited += 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A chunked POST body without end, again and again.
void RunBodySender(int port, std::atomic<bool>& stop, AttackCounts& counts)
{
    const QByteArray head =
        "POST /dovetrail/getqq.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'z') + "\r\n";
    while (!stop) {
        RawConnection connection(port);
        ++counts.bodyConnections;
        if (connection.SendSome(head) <= 0)
            continue;
        counts.bodyBytes += connection.Flood(chunk, qint64{1} << 40, 1000);
        if (connection.Status() == 405)
            ++counts.bodyRefused;
    }
}

// Distinct keywords in every request: half match nothing, half match a whole category.
QStringList FloodFields(long n, const QString& name, const QString& digest, const QString& key)
{
    const QString noise = QString::number(QRandomGenerator::global()->generate64(), 36);
    const QString keywords =
        n % 2 == 0 ? QStringLiteral("无此群") + noise + QString(40, u'字') : QStringLiteral("欢迎 ") + noise;
    return {name,
            digest,
            EscapeTypedField(keywords),
            QStringLiteral("0"),
            QString::number(n % 23),
            QStringLiteral("0"),
            key,
            QStringLiteral("0")};
}

QList<QByteArray> IdleAddresses()
{
    QList<QByteArray> addresses;
    for (int i = 2; i <= 9; ++i)
        addresses.append("127.0.0." + QByteArray::number(i));
    return addresses;
}

// A member batch request of the attackers' account, for `groups` groups of the demo data.
QByteArray MemberBatchRequest(int port, const LoadTarget& attack, int count)
{
    const ServerClient client(port);
    QStringList groups;
    for (const GroupRecord& record : ParseGroupPage(client.GroupPageReply(attack.account, attack.password,
                                                                          QStringLiteral("欢迎"), 2, 1, 0, 0))
                                         .records)
        groups.append(record.number);
    const QString key = MakeRequestKey();
    const QString url = MakeRequestUrl(
        QStringLiteral("/dovetrail/"), QStringLiteral("getqq.asp"),
        QStringList{EncipherField(attack.account, key), Md5Hex(attack.password), key} + groups.mid(0, count));
    return "GET " + url.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The figures of the server's control page.
QHash<QByteArray, qint64> Stats(int port)
{
    QHash<QByteArray, qint64> figures;
    for (const QByteArray& line : ServerClient(port).Raw("/control/stats").body.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(parts[0], parts[1].toLongLong());
    }
    return figures;
}

long TimedOut(int port)
{
    return static_cast<long>(Stats(port).value("connections-timed-out", -1));
}

struct ManyCounts
{
    long held = 0;
    long refused = 0; // 503
    long ended = 0;   // by the idle deadline
    long hanging = 0; // neither refused nor ended once the deadline has passed
};

// Opens kManyIdle connections from the eight addresses while `normal` clients run.
ManyCounts RunManyIdle(int port, const LoadTarget& normal, int clients, int seconds, LoadSummary& load)
{
    const QList<QByteArray> addresses = IdleAddresses();
    std::vector<std::unique_ptr<RawConnection>> idle;
    std::thread normalClients([&] { load = RunGroupPageLoad(normal, clients, seconds); });
    for (int i = 0; i < kManyIdle; ++i)
        idle.push_back(std::make_unique<RawConnection>(port, addresses[i % addresses.size()].constData()));
    ManyCounts counts;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    for (auto& connection : idle) {
        connection->Receive(0);
        counts.held += !connection->ClosedByServer();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleDeadlineMs));
    for (auto& connection : idle) {
        connection->Receive(0);
        if (connection->Status() == 503)
            ++counts.refused;
        else if (connection->ClosedByServer())
            ++counts.ended;
        else
            ++counts.hanging;
    }
    normalClients.join();
    return counts;
}

struct TrickleResult
{
    HoldCounts attackers;
    qint64 peakKiB = 0;
    qint64 afterKiB = 0; // a minute after the attack
    LoadSummary normal;
};

QList<QByteArray> TrickleAddresses()
{
    QList<QByteArray> addresses;
    for (int i = 1; i <= kTrickleAddresses; ++i)
        addresses.append("127.0.1." + QByteArray::number(i));
    return addresses;
}

// The 2,000 trickling readers beside the normal clients, then a minute of quiet.
void RunTrickle(ServerProcess& server, const LoadTarget& normal, const LoadTarget& attack, int clients,
                int seconds, TrickleResult& result)
{
    const int port = server.Port();
    const QByteArray request = MemberBatchRequest(port, attack, kTrickleBatch);
    std::atomic<bool> stop{false};
    std::atomic<qint64> most{0};
    std::thread sampler([&] {
        while (!stop) {
            most = std::max(most.load(), server.ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::thread attackers([&] {
        RunTricklingPipeliners(port, TrickleAddresses(), request, kTrickleRequests, kTricklePerAddress,
                               kTrickleReadBytes, kTrickleIntervalMs, stop, result.attackers);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    result.normal = RunGroupPageLoad(normal, clients, seconds);
    stop = true;
    attackers.join();
    sampler.join();
    result.peakKiB = most;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterTrickleMs));
    result.afterKiB = server.ResidentKiB();
}

bool RunHolders(ServerProcess& server, const Settings& settings, const LoadTarget& normal,
                const LoadTarget& flood, const LoadTarget& attack, const LoadSummary& alone)
{
    const int port = server.Port();
    const QByteArray batchRequest = MemberBatchRequest(port, attack, kAttackBatch);
    const long timedOutBefore = TimedOut(port);
    std::atomic<bool> stop{false};
    AttackCounts counts;
    HoldCounts readers;
    HoldCounts pipeliners;
    HoldCounts idle;
    std::atomic<qint64> mostResident{0};
    std::vector<std::thread> attackers;
    attackers.emplace_back([&] { RunSlowClients(port, stop, counts); });
    attackers.emplace_back([&] { RunBodySender(port, stop, counts); });
    attackers.emplace_back(
        [&] { RunSlowReaders(port, "127.0.0.10", batchRequest, kSlowReaders, stop, readers); });
    attackers.emplace_back([&] {
        RunPipeliners(port, "127.0.0.11", batchRequest, kPipelinedRequests, kPipeliners, stop, pipeliners);
    });
    attackers.emplace_back([&] { RunIdleConnections(port, IdleAddresses(), kIdlePerAddress, stop, idle); });
    LoadSummary flooded;
    attackers.emplace_back([&] {
        flooded = RunGroupPageLoad({port, flood.account, flood.password}, kFloodClients, settings.seconds,
                                   FloodFields);
    });
    std::thread sampler([&] {
        while (!stop) {
            mostResident = std::max(mostResident.load(), server.ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The attackers start first, so that the normal clients meet them at full strength.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const LoadSummary attacked =
        RunGroupPageLoad({port, normal.account, normal.password}, settings.clients, settings.seconds);
    stop = true;
    for (std::thread& attacker : attackers)
        attacker.join();
    sampler.join();
    const qint64 peak = std::max(mostResident.load(), server.PeakResidentKiB());
    const long timedOut = TimedOut(port) - timedOutBefore;

    std::printf("normal clients under attack, %d s: %s\n", settings.seconds, qPrintable(Describe(attacked)));
    std::printf(
        "attack: %ld slow connections (%ld ended by the server), %ld endless bodies (%ld refused with "
        "405, %.1f MB sent), %zu distinct searches (%ld errors)\n",
        counts.slowConnections.load(), counts.slowEndedByServer.load(), counts.bodyConnections.load(),
        counts.bodyRefused.load(), static_cast<double>(counts.bodyBytes.load()) / 1e6, flooded.requests,
        flooded.errors);
    std::printf("attack: %ld slow readers (%ld cut by the server), %ld pipelining non-readers (%ld requests "
                "sent, %ld cut), %ld idle connections from 8 addresses (%ld ended by the server, %ld refused "
                "with 503); the server ended %ld connections at a deadline\n",
                readers.connections.load(), readers.endedByServer.load(), pipeliners.connections.load(),
                pipeliners.requests.load(), pipeliners.endedByServer.load(), idle.connections.load(),
                idle.endedByServer.load(), idle.refusedBusy.load(), timedOut);
    std::printf("under attack / alone: requests/s %.2fx, p99 %.2fx\n",
                alone.perSecond > 0 ? attacked.perSecond / alone.perSecond : 0,
                alone.p99Ms > 0 ? attacked.p99Ms / alone.p99Ms : 0);

    LoadSummary beside;
    const ManyCounts many = RunManyIdle(port, {port, normal.account, normal.password}, settings.clients,
                                        settings.anchorSeconds, beside);
    std::printf("%d idle connections from 8 addresses: %ld held, %ld refused with 503, %ld ended by the idle "
                "deadline, %ld hanging; normal clients meanwhile: %s\n",
                kManyIdle, many.held, many.refused, many.ended, many.hanging, qPrintable(Describe(beside)));

    const bool met = attacked.p99Ms <= kTargetP99Ms && attacked.errors == 0 && peak < kTargetResidentKiB &&
                     beside.errors == 0 && many.hanging == 0;
    std::printf("targets: p99 %.2f ms (<= %.0f), errors %ld (0), server resident memory at most %.1f MB (< "
                "%lld), beside the idle connections errors %ld (0) and hanging %ld (0): %s\n",
                attacked.p99Ms, kTargetP99Ms, attacked.errors, static_cast<double>(peak) / 1024,
                kTargetResidentKiB / 1024, beside.errors, many.hanging, met ? "met" : "NOT met");
    return met;
}

bool ReportTrickle(ServerProcess& server, const Settings& settings, const LoadTarget& normal,
                   const LoadTarget& trickle, const LoadSummary& alone)
{
    const int port = server.Port();
    const QHash<QByteArray, qint64> before = Stats(port);
    TrickleResult result;
    RunTrickle(server, {port, normal.account, normal.password}, {port, trickle.account, trickle.password},
               settings.clients, settings.seconds, result);
    const QHash<QByteArray, qint64> after = Stats(port);
    std::printf("%d connections from %d addresses pipelining batches of %d groups, reading %d bytes every %d "
                "ms: %ld connections, %ld requests sent, %ld ended by the server (%lld cut for the reply "
                "bytes held, %lld at a deadline); normal clients meanwhile: %s\n",
                kTrickleAddresses * kTricklePerAddress, kTrickleAddresses, kTrickleBatch, kTrickleReadBytes,
                kTrickleIntervalMs, result.attackers.connections.load(), result.attackers.requests.load(),
                result.attackers.endedByServer.load(),
                after.value("connections-cut") - before.value("connections-cut"),
                after.value("connections-timed-out") - before.value("connections-timed-out"),
                qPrintable(Describe(result.normal)));
    std::printf("beside the trickling readers / alone: requests/s %.2fx, p99 %.2fx\n",
                alone.perSecond > 0 ? result.normal.perSecond / alone.perSecond : 0,
                alone.p99Ms > 0 ? result.normal.p99Ms / alone.p99Ms : 0);
    const bool met = result.normal.errors == 0 && result.peakKiB <= kTargetResidentKiB &&
                     result.afterKiB <= kTargetAfterTrickleKiB;
    std::printf(
        "targets: errors %ld (0), server resident memory at most %.1f MB (<= %lld) and %.1f MB a minute "
        "after (<= %lld): %s\n",
        result.normal.errors, static_cast<double>(result.peakKiB) / 1024, kTargetResidentKiB / 1024,
        static_cast<double>(result.afterKiB) / 1024, kTargetAfterTrickleKiB / 1024, met ? "met" : "NOT met");
    return met;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!ParseArguments(app.arguments(), settings)) {
        std::fprintf(stderr, "usage: bench_server_abuse [--seconds S] [--anchor-seconds S] [--clients N] "
                             "[--demo-groups N] [--refusals N] [--only trickle]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir dir;
    ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), dir.filePath(QStringLiteral("abuse.sqlite")),
                         dir.filePath(QStringLiteral("server.log")));
    const LoadTarget normal{0, QStringLiteral("bench"), QStringLiteral("bench123")};
    const LoadTarget flood{0, QStringLiteral("flood"), QStringLiteral("flood123")};
    const LoadTarget attack{0, QStringLiteral("attack"), QStringLiteral("attack123")};
    const LoadTarget trickle{0, QStringLiteral("trickle"), QStringLiteral("trickle123")};
    const QStringList arguments = {
        QStringLiteral("--quiet"),
        QStringLiteral("--threads"),
        QString::number(settings.clients + 8),
        QStringLiteral("--demo-groups"),
        QString::number(settings.demoGroups),
        QStringLiteral("--account"),
        normal.account + u':' + normal.password + QStringLiteral(":2000000000:2000000000:100:5"),
        QStringLiteral("--account"),
        flood.account + u':' + flood.password + QStringLiteral(":2000000000:2000000000:100:5"),
        QStringLiteral("--account"),
        attack.account + u':' + attack.password +
            QStringLiteral(":2000000000:2000000000:100:%1").arg(kAttackBatch),
        QStringLiteral("--account"),
        trickle.account + u':' + trickle.password +
            QStringLiteral(":2000000000:2000000000:100:%1").arg(kTrickleBatch)};
    if (!server.Start(arguments)) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(server.Error()));
        return 1;
    }
    const int port = server.Port();

    const LoadSummary alone =
        RunGroupPageLoad({port, normal.account, normal.password}, settings.clients, settings.anchorSeconds);
    std::printf("normal clients alone, %d s:    %s\n", settings.anchorSeconds, qPrintable(Describe(alone)));
    bool met = true;
    if (!settings.onlyTrickle) {
        met = RunHolders(server, settings, normal, flood, attack, alone);
        // The trickling readers meet a fresh server, so that what the attacks before them left
        // (the kept searches of the search flood above all) is not counted as theirs.
        if (server.Stop() != 0 || !server.Start(arguments)) {
            std::fprintf(stderr, "server did not start again: %s\n", qPrintable(server.Error()));
            return 1;
        }
    }
    met = ReportTrickle(server, settings, normal, trickle, alone) && met;
    if (!settings.onlyTrickle) {
        const auto [unknownMs, wrongMs] = TimeRefusals(dir, settings.refusals);
        std::printf("refusals, %d of each: unknown name median %.3f ms, wrong password median %.3f ms, "
                    "unknown / wrong %.3fx\n",
                    settings.refusals, unknownMs, wrongMs, wrongMs > 0 ? unknownMs / wrongMs : 0);
    }
    if (server.Stop() != 0) {
        std::fprintf(stderr, "server did not stop cleanly\n");
        return 1;
    }
    return met ? 0 : 1;
}
