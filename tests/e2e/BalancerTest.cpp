// Two dovetrail-servers on one PostgreSQL database behind Debian's HAProxy, run with
// packaging/haproxy.cfg: the servers see each client's own address through the PROXY protocol,
// a rolling restart under load fails no request and charges exactly what was handed out, a
// killed server fails only what it held, and the metrics pass Prometheus' own checker.

#include "tests/support/EachStore.h"
#include "tests/support/HaproxyProcess.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/Unprivileged.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// HAProxy connects to the servers from this address alone, the one they trust as their proxy;
// the tests' own direct requests come from 127.0.0.1 like any other client.
const QString kProxySource = QStringLiteral("127.0.0.5");
const QString kPayer = QStringLiteral("payer");
const QString kPayerPassword = QStringLiteral("payer123");
constexpr qint64 kStartBalance = 100'000'000;
constexpr int kPageSize = 10;
constexpr int kBatchSize = 5;

QStringList Balances(const ServerClient& client)
{
    const QStringList fields = SplitReplyFields(client.Login(kPayer, kPayerPassword), u',');
    return fields.size() == 6 ? fields : QStringList{};
}

// The login reply through the balancer for a client at `source`.
QByteArray LoginFrom(int port, const char* source, const QString& name, const QString& password)
{
    const QString url =
        MakeRequestUrl(QStringLiteral("http://127.0.0.1/dovetrail/"), QStringLiteral("Login.asp"),
                       ServerClient::LoginFields(name, password, MakeRequestKey()));
    const QByteArray target = url.mid(url.indexOf(u'/', 7)).toLatin1();
    RawConnection connection(port, source);
    connection.SendSome("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    connection.Receive(10'000);
    const QByteArray& received = connection.Received();
    const qsizetype body = received.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : received.mid(body + 4);
}

// Clients that search and fetch member batches through the balancer until told to stop,
// counting what they were handed and every request that did not get its list.
class Load
{
public:
    Load(int port, QStringList groups) : m_port(port), m_groups(std::move(groups)) {}
    ~Load() { Finish(); }

    void Begin(int clients)
    {
        for (int i = 0; i < clients; ++i)
            m_threads.emplace_back([this, i] { Run(i); });
    }
    void Finish()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }
    qint64 Requests() const { return m_requests; }
    qint64 Failed() const { return m_failed; }
    qint64 Groups() const { return m_groupsTold; }
    qint64 Members() const { return m_membersTold; }

private:
    void Run(int client)
    {
        const ServerClient through(m_port);
        for (int round = 0; !m_stop; ++round) {
            if ((round + client) % 2 == 0) {
                const GroupPage page = ParseGroupPage(
                    through.GroupPageReply(kPayer, kPayerPassword, QStringLiteral("欢迎"), 2, 19, 0, 0));
                if (page.total)
                    m_groupsTold += page.records.size();
                else
                    ++m_failed;
            } else {
                const QStringList batch =
                    m_groups.mid((round * kBatchSize) % (m_groups.size() - kBatchSize), kBatchSize);
                const qsizetype members = MemberRowCount(through.MemberReply(kPayer, kPayerPassword, batch));
                if (members > 0)
                    m_membersTold += members;
                else
                    ++m_failed;
            }
            ++m_requests;
        }
    }

    int m_port;
    QStringList m_groups;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_requests{0};
    std::atomic<qint64> m_failed{0};
    std::atomic<qint64> m_groupsTold{0};
    std::atomic<qint64> m_membersTold{0};
    std::vector<std::thread> m_threads;
};

// The requests of the search and member pages that a /metrics text counts, every status.
qint64 SearchAndMemberRequests(const QByteArray& metrics)
{
    qint64 counted = 0;
    for (const QByteArray& line : metrics.split('\n')) {
        if (line.startsWith("dovetrail_requests_total{") &&
            (line.contains("page=\"getqun.asp\"") || line.contains("page=\"getqq.asp\"")))
            counted += line.mid(line.lastIndexOf(' ') + 1).toLongLong();
    }
    return counted;
}

} // namespace

class TestBalancer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_db;
    std::vector<int> m_ports;
    std::vector<std::unique_ptr<ServerProcess>> m_servers;
    std::unique_ptr<HaproxyProcess> m_balancer;
    QStringList m_groups;
    int m_logs = 0;

    QStringList ServerOptions(size_t server, bool first) const
    {
        QStringList options{QStringLiteral("--port"),          QString::number(m_ports[server]),
                            QStringLiteral("--trusted-proxy"), kProxySource,
                            QStringLiteral("--demo-groups"),   QStringLiteral("2000")};
        // The account is made once: given again at a restart it would be reset.
        if (first)
            options << QStringLiteral("--account")
                    << QStringLiteral("%1:%2:%3:%3:%4:%5")
                           .arg(kPayer, kPayerPassword)
                           .arg(kStartBalance)
                           .arg(kPageSize)
                           .arg(kBatchSize);
        return options;
    }

    bool StartServer(size_t server, bool first)
    {
        if (!m_servers[server]->Start(ServerOptions(server, first))) {
            qWarning() << m_servers[server]->Error();
            return false;
        }
        return true;
    }

    ServerClient Direct(size_t server) const { return ServerClient(m_ports[server]); }
    ServerClient Through() const { return ServerClient(m_balancer->Port()); }

private slots:
    void initTestCase()
    {
        if (HaproxyProcess::Executable().isEmpty())
            QSKIP("haproxy is not installed (scripts/setup.sh installs it)");
        QVERIFY(m_dir.isValid());
        MIRROWBY_NEW_DB(TestStore::Kind::PostgreSQL, m_dir.path(), m_db);
    }

    void init()
    {
        cleanup(); // what a failed start before left
        const QString db = m_db;
        m_ports = {FreeLoopbackPort(), FreeLoopbackPort()};
        QVERIFY(m_ports[0] && m_ports[1] && m_ports[0] != m_ports[1]);
        for (size_t i = 0; i < m_ports.size(); ++i)
            m_servers.push_back(std::make_unique<ServerProcess>(
                QStringLiteral(MIRROWBY_BIN_DIR), db,
                m_dir.filePath(QStringLiteral("server%1.log").arg(++m_logs))));
        QVERIFY(StartServer(0, true));
        QVERIFY(StartServer(1, false));
        m_balancer = std::make_unique<HaproxyProcess>();
        QVERIFY2(m_balancer->Start(m_ports, kProxySource), qPrintable(m_balancer->Error()));
        QVERIFY(m_balancer->WaitServersUp(2, 20'000));
        if (m_groups.isEmpty()) {
            // The groups of one category, for member batches.
            for (int offset = 0;; offset += kPageSize) {
                const GroupPage page = ParseGroupPage(Direct(0).GroupPageReply(
                    kPayer, kPayerPassword, QStringLiteral("欢迎"), 2, 19, 0, offset));
                QVERIFY(page.total);
                if (page.records.isEmpty())
                    break;
                for (const GroupRecord& group : page.records)
                    m_groups << group.number;
            }
            QVERIFY(m_groups.size() > 4 * kBatchSize);
        }
    }

    void cleanup()
    {
        m_balancer.reset();
        for (const auto& server : m_servers)
            server->Stop();
        m_servers.clear();
    }

    void cleanupTestCase() { TestStore::StopCluster(); }

    // Wrong passwords through the balancer lock the name for the guessing client alone: the
    // owner, at another address behind the same balancer, still logs in.
    void guessesLockOnlyTheGuesser()
    {
        const int port = m_balancer->Port();
        for (int guess = 0; guess < 8; ++guess)
            QCOMPARE(LoginFrom(port, "127.0.0.2", kPayer, QStringLiteral("wrong")), QByteArray("ERR"));
        QCOMPARE(LoginFrom(port, "127.0.0.2", kPayer, kPayerPassword), QByteArray("ERR"));
        QCOMPARE(
            SplitReplyFields(QString::fromLatin1(LoginFrom(port, "127.0.0.3", kPayer, kPayerPassword)), u',')
                .size(),
            6);
    }

    // SIGTERM to one server, start it again, then the other, under constant load: no request
    // fails, and the balances fall by exactly what the clients were handed.
    void rollingRestartFailsNothing()
    {
        const QStringList before = Balances(Direct(0));
        QCOMPARE(before.size(), 6);
        Load load(m_balancer->Port(), m_groups);
        load.Begin(8);
        for (size_t server = 0; server < m_servers.size(); ++server) {
            const qint64 requests = load.Requests();
            QTRY_VERIFY_WITH_TIMEOUT(load.Requests() > requests + 200, 60'000);
            QCOMPARE(m_servers[server]->Stop(), 0);
            QVERIFY(StartServer(server, false));
            QVERIFY(m_balancer->WaitServersUp(2, 20'000));
        }
        const qint64 requests = load.Requests();
        QTRY_VERIFY_WITH_TIMEOUT(load.Requests() > requests + 200, 60'000);
        load.Finish();
        QCOMPARE(load.Failed(), 0);
        const QStringList after = Balances(Direct(1));
        QCOMPARE(after.size(), 6);
        QCOMPARE(before[2].toLongLong() - after[2].toLongLong(), load.Members());
        QCOMPARE(before[3].toLongLong() - after[3].toLongLong(), load.Groups());
    }

    // kill -9 of one server under load: only what it held fails (one request a client at
    // most), the balancer sends the rest to the other, and what was taken but never handed out
    // is no more than those requests could carry.
    void killedServerFailsOnlyWhatItHeld()
    {
        const QStringList before = Balances(Direct(0));
        QCOMPARE(before.size(), 6);
        constexpr int kClients = 8;
        Load load(m_balancer->Port(), m_groups);
        load.Begin(kClients);
        QTRY_VERIFY_WITH_TIMEOUT(load.Requests() > 300, 60'000);
        m_servers[0]->Kill();
        const qint64 requests = load.Requests();
        QTRY_VERIFY_WITH_TIMEOUT(load.Requests() > requests + 300, 60'000);
        load.Finish();
        QVERIFY2(load.Failed() <= kClients, qPrintable(QString::number(load.Failed())));
        const QStringList after = Balances(Direct(1));
        QCOMPARE(after.size(), 6);
        const qint64 membersTaken = before[2].toLongLong() - after[2].toLongLong();
        const qint64 groupsTaken = before[3].toLongLong() - after[3].toLongLong();
        QVERIFY(membersTaken >= load.Members() && groupsTaken >= load.Groups());
        // A batch of five groups holds at most 500 members each; a page kPageSize groups.
        QVERIFY(membersTaken - load.Members() + groupsTaken - load.Groups() <=
                load.Failed() * qint64(kBatchSize * 500 + kPageSize));
    }

    // /metrics passes promtool, and its request counters grow by exactly what the clients did.
    void metricsPassPromtool()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (scripts/setup.sh installs the package prometheus)");
        qint64 before = 0;
        for (size_t server = 0; server < m_servers.size(); ++server)
            before += SearchAndMemberRequests(Direct(server).Raw("/metrics").body);
        Load load(m_balancer->Port(), m_groups);
        load.Begin(4);
        QTRY_VERIFY_WITH_TIMEOUT(load.Requests() > 200, 60'000);
        load.Finish();
        qint64 after = 0;
        for (size_t server = 0; server < m_servers.size(); ++server) {
            const RawReply metrics = Direct(server).Raw("/metrics");
            QCOMPARE(metrics.status, 200);
            QProcess check;
            check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
            QVERIFY(check.waitForStarted());
            check.write(metrics.body);
            check.closeWriteChannel();
            QVERIFY(check.waitForFinished(30'000));
            QVERIFY2(check.exitCode() == 0,
                     (check.readAllStandardOutput() + check.readAllStandardError()).constData());
            after += SearchAndMemberRequests(metrics.body);
        }
        QCOMPARE(after - before, load.Requests());
    }
};

QTEST_GUILESS_MAIN(TestBalancer)
#include "BalancerTest.moc"
