// dovetrail-server's HTTP front over real connections on loopback: its deadlines against clients
// that send or read slowly, slow work that holds no connection up, the cap on all connections,
// and requests that must not be served as they are (HEAD, bodies on GET, batches over size).

#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
// An account whose batches are large enough for a reply that takes a while to read.
const QString kBig = QStringLiteral("big");
const QString kBigPassword = QStringLiteral("big12345");
constexpr int kBigBatch = 100;

// A quick request that needs no account.
QByteArray ProbeRequest()
{
    const QString key = MakeRequestKey();
    return "GET /dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' +
           key.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray MemberBatchTarget(const QString& name, const QString& password, const QStringList& groups)
{
    const QString key = MakeRequestKey();
    return MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqq.asp"),
                          QStringList{EncipherField(name, key), Md5Hex(password), key} + groups)
        .toLatin1();
}

// The status lines in what a connection received.
int Replies(const QByteArray& received)
{
    return static_cast<int>(received.count("HTTP/1.1 "));
}

} // namespace

class TestServerFront : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    qint64 MemberBalance(const QString& name, const QString& password) const
    {
        return SplitReplyFields(m_client.Login(name, password), u',')
            .value(2, QStringLiteral("-1"))
            .toLongLong();
    }

    QStringList SomeGroups(const QString& name, const QString& password, int count) const
    {
        QStringList numbers;
        for (int offset = 0; numbers.size() < count && offset < 10 * count; offset += 30) {
            const GroupPage page = ParseGroupPage(
                m_client.GroupPageReply(name, password, QStringLiteral("欢迎"), 2, 1, 0, offset));
            for (const GroupRecord& record : page.records)
                numbers.append(record.number);
            if (page.records.isEmpty())
                break;
        }
        return numbers.mid(0, count);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_dir.filePath(QStringLiteral("data.sqlite")),
                                                   m_dir.filePath(QStringLiteral("server.log")));
        QVERIFY2(
            m_server->Start(
                {QStringLiteral("--demo-groups"), QStringLiteral("5000"), QStringLiteral("--threads"),
                 QStringLiteral("8"), QStringLiteral("--guess-limits"), QStringLiteral("100000:100000:100"),
                 QStringLiteral("--account"),
                 QStringLiteral("%1:%2:2000000000:2000000000:%3:%3").arg(kBig, kBigPassword).arg(kBigBatch)}),
            qPrintable(m_server->Error()));
        m_client = ServerClient(m_server->Port());
    }

    void cleanupTestCase() { QCOMPARE(m_server->Stop(), 0); }

    // A byte a second does not keep a request head alive: the head has 5 s from its first byte
    // in all, so the connection is closed after about five bytes, without a reply.
    void headDeadlineIsTotal()
    {
        RawConnection connection(m_server->Port());
        QVERIFY(connection.IsOpen());
        const QByteArray request = ProbeRequest();
        int sent = 0;
        while (sent < 12 && !connection.ClosedByServer()) {
            QCOMPARE(connection.SendSome(request.mid(sent, 1)), 1);
            ++sent;
            connection.Receive(1000);
        }
        QVERIFY(connection.ClosedByServer());
        QVERIFY2(sent >= 4 && sent <= 7, qPrintable(QStringLiteral("closed after %1 bytes").arg(sent)));
        QCOMPARE(connection.Status(), 0);
    }

    // A client that reads a large reply a little at a time is cut off once the time for writing
    // one reply is up, long before it has the whole reply; the server serves others meanwhile.
    void replyDeadlineCutsSlowReaders()
    {
        const QStringList groups = SomeGroups(kBig, kBigPassword, kBigBatch);
        QCOMPARE(groups.size(), kBigBatch);
        RawConnection reader(m_server->Port(), "127.0.0.1", 4096);
        const QByteArray request =
            "GET " + MemberBatchTarget(kBig, kBigPassword, groups) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QCOMPARE(reader.SendSome(request), request.size());
        // A few hundred bytes every 200 ms, until the server ends the connection.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!reader.ClosedByServer() && elapsed.elapsed() < 60'000) {
            reader.ReceiveSome(256, 100);
            QTest::qSleep(100);
        }
        QVERIFY2(reader.ClosedByServer(), "the slow reader was not cut off");
        const QByteArray& received = reader.Received();
        QVERIFY(received.startsWith("HTTP/1.1 200"));
        const qsizetype length =
            received.mid(received.indexOf("Content-Length: ") + 16, 12).split('\r').front().toLongLong();
        QVERIFY2(received.size() < length / 2,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(received.size()).arg(length)));
        QVERIFY(!m_client.Login(kDemo, kDemoPassword).isEmpty());
    }

    // Logins that each cost a slow hash, from several clients at once, do not hold up searches:
    // twenty searches are answered while the logins are still going.
    void slowHashesDoNotHoldUpSearches()
    {
        constexpr int kLoginClients = 6;
        constexpr int kLoginsEach = 40;
        std::atomic<int> loginsDone{0};
        std::vector<std::thread> logins;
        for (int c = 0; c < kLoginClients; ++c) {
            logins.emplace_back([this, c, &loginsDone] {
                const ServerClient client(m_server->Port());
                for (int i = 0; i < kLoginsEach; ++i) {
                    client.Login(QStringLiteral("ghost%1x%2").arg(c).arg(i), QStringLiteral("wrong1"));
                    ++loginsDone;
                }
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(loginsDone > 0, 30'000);
        int searches = 0;
        for (; searches < 20; ++searches) {
            if (!ParseGroupPage(
                     m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0))
                     .total)
                break;
        }
        const int loginsMeanwhile = loginsDone;
        for (std::thread& thread : logins)
            thread.join();
        QCOMPARE(searches, 20);
        QVERIFY2(loginsMeanwhile < kLoginClients * kLoginsEach,
                 qPrintable(QStringLiteral("%1 logins were done first").arg(loginsMeanwhile)));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray probe = ProbeRequest();
        const QByteArray target = probe.mid(4, probe.indexOf(" HTTP/") - 4);
        QTest::newRow("HEAD of a member batch")
            << "HEAD " + MemberBatchTarget(kDemo, kDemoPassword, {QStringLiteral("10001")}) +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            << 405;
        QTest::newRow("GET with a body that is another request")
            << "GET " + target +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(probe.size()) +
                   "\r\n\r\n" + probe
            << 400;
        QTest::newRow("GET with a chunked body")
            << "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   QByteArray::number(probe.size(), 16) + "\r\n" + probe + "\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("two lengths")
            << "GET " + target +
                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n"
            << 400;
        QTest::newRow("line ends without a request") << QByteArray(20'000, '\n').replace('\n', "\r\n") << 400;
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") + probe << 400;
        // RFC 9112: exactly one Host in an HTTP/1.1 request, and no header line folded onto
        // the next (a server on the way that did not join the lines would read another request).
        QTest::newRow("no Host") << "GET " + target + " HTTP/1.1\r\nUser-Agent: x\r\n\r\n" << 400;
        QTest::newRow("two Host headers")
            << "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: example.com\r\n\r\n"
            << 400;
        QTest::newRow("folded header line")
            << "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: x\r\n y\r\n\r\n"
            << 400;
        QTest::newRow("folded with a tab")
            << "GET " + target + " HTTP/1.1\r\nUser-Agent: x\r\n\tHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n"
            << 400;
    }

    // One reply, nothing of it served as a request, and the connection closed; nothing charged.
    void refusedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const qint64 before = MemberBalance(kDemo, kDemoPassword);
        RawConnection connection(m_server->Port());
        QVERIFY(connection.SendSome(request) > 0);
        QVERIFY(connection.WaitForClose(10'000));
        QCOMPARE(connection.Status(), status);
        QCOMPARE(Replies(connection.Received()), 1);
        QVERIFY(!connection.Received().contains('*'));
        QCOMPARE(MemberBalance(kDemo, kDemoPassword), before);
    }

    // Requests sent together are answered in order, one reply after the other, and each reply
    // tells how many requests the connection has left.
    void pipelinedRequestsAnsweredInOrder()
    {
        RawConnection connection(m_server->Port());
        QVERIFY(connection.SendSome(ProbeRequest() + ProbeRequest() + ProbeRequest()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT((connection.Receive(0), Replies(connection.Received()) == 3), 10'000);
        QVERIFY(!connection.ClosedByServer());
        const QByteArray& received = connection.Received();
        QVERIFY(received.indexOf("max=99") < received.indexOf("max=98"));
        QVERIFY(received.indexOf("max=98") < received.indexOf("max=97"));
        QCOMPARE(received.count('*'), 3 * 9);
    }

    // A connection serves 100 requests: the 99th reply says one is left, the 100th closes it.
    void connectionServesAHundredRequests()
    {
        RawConnection connection(m_server->Port());
        QByteArray requests;
        for (int i = 0; i < 100; ++i)
            requests += ProbeRequest();
        QCOMPARE(connection.SendSome(requests), requests.size());
        QVERIFY(connection.WaitForClose(20'000));
        const QByteArray& received = connection.Received();
        QCOMPARE(Replies(received), 100);
        QCOMPARE(received.count("Connection: close"), 1);
        QVERIFY(received.indexOf("max=1\r\n") < received.indexOf("Connection: close"));
        QVERIFY(received.lastIndexOf("HTTP/1.1 ") < received.indexOf("Connection: close"));
    }

    // A kept-alive connection that sends no next request is closed at the idle deadline (5 s),
    // long before the deadline for writing a reply (30 s).
    void idleKeptAliveConnectionIsClosed()
    {
        RawConnection connection(m_server->Port());
        QVERIFY(connection.SendSome(ProbeRequest()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT((connection.Receive(0), connection.Received().contains('*')), 10'000);
        QVERIFY(connection.Received().contains("Keep-Alive: timeout=5"));
        QVERIFY2(connection.WaitForClose(15'000), "the idle connection was not closed");
        QCOMPARE(Replies(connection.Received()), 1);
    }

    // demo's batch size is 5: six groups are refused and cost nothing; five are served.
    void batchOverTheBatchSizeIsRefused()
    {
        const QStringList groups = SomeGroups(kDemo, kDemoPassword, 6);
        QCOMPARE(groups.size(), 6);
        const qint64 before = MemberBalance(kDemo, kDemoPassword);
        QCOMPARE(m_client.MemberReply(kDemo, kDemoPassword, groups), QStringLiteral("err-1"));
        QCOMPARE(MemberBalance(kDemo, kDemoPassword), before);
        const auto members = ParseMemberBatch(m_client.MemberReply(kDemo, kDemoPassword, groups.mid(0, 5)));
        QVERIFY(members);
        QCOMPARE(MemberBalance(kDemo, kDemoPassword), before - members->size());
    }

    // A server full of connections from two addresses: a newcomer from a third is served, and
    // the newest connection of a busiest address gets 503 in its place; a newcomer from an
    // address as busy as the busiest gets 503 itself.
    void fullServerMakesRoomForAnotherAddress()
    {
        constexpr int kCap = 24;
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), m_dir.filePath(QStringLiteral("cap.sqlite")),
                             m_dir.filePath(QStringLiteral("cap.log")));
        QVERIFY2(server.Start({QStringLiteral("--demo-groups"), QStringLiteral("100"),
                               QStringLiteral("--max-connections"), QString::number(kCap)}),
                 qPrintable(server.Error()));
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < kCap; ++i) {
            held.push_back(std::make_unique<RawConnection>(server.Port(), i % 2 ? "127.0.0.2" : "127.0.0.3"));
            QVERIFY(held.back()->SendSome(ProbeRequest()) > 0);
        }
        // A reply on each shows that the server holds them all.
        for (auto& connection : held)
            QTRY_VERIFY_WITH_TIMEOUT((connection->Receive(0), connection->Received().contains('*')), 4'000);

        RawConnection newcomer(server.Port(), "127.0.0.4");
        QVERIFY(newcomer.SendSome(ProbeRequest()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT((newcomer.Receive(0), newcomer.Received().contains('*')), 4'000);
        int pushedOut = 0;
        for (auto& connection : held) {
            connection->Receive(0);
            pushedOut += connection->ClosedByServer() && connection->Received().contains(" 503 ");
        }
        QCOMPARE(pushedOut, 1);

        RawConnection refused(server.Port(), "127.0.0.2");
        QVERIFY(refused.WaitForClose(4'000));
        QCOMPARE(refused.Status(), 503);
        QCOMPARE(server.Stop(), 0);
    }

    // A stop once something has asked /healthz: for a grace the server still serves new
    // connections (a balancer learns from /healthz to send no more), then it takes none, and a
    // request it had read before the stop is still answered, with Connection: close.
    void stopAnswersWhatItHasRead()
    {
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), m_dir.filePath(QStringLiteral("stop.sqlite")),
                             m_dir.filePath(QStringLiteral("stop.log")));
        QVERIFY2(server.Start({QStringLiteral("--demo-groups"), QStringLiteral("100"),
                               QStringLiteral("--fault"), QStringLiteral("getonline:delay=6000")}),
                 qPrintable(server.Error()));
        QCOMPARE(ServerClient(server.Port()).Raw("/healthz").status, 200);
        RawConnection inFlight(server.Port());
        QVERIFY(inFlight.SendSome("GET /getonline?qq=10001 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") > 0);
        QTest::qWait(500); // for the server to have read it
        server.BeginStop();

        RawConnection duringGrace(server.Port());
        QVERIFY(duringGrace.SendSome(ProbeRequest()) > 0);
        QTRY_VERIFY_WITH_TIMEOUT((duringGrace.Receive(0), duringGrace.Received().contains('*')), 4'000);
        QCOMPARE(ServerClient(server.Port()).Raw("/healthz").status, 503);
        QTRY_VERIFY_WITH_TIMEOUT(!RawConnection(server.Port()).IsOpen(), 15'000);

        QVERIFY(inFlight.WaitForClose(10'000));
        QCOMPARE(inFlight.Status(), 200);
        QVERIFY(inFlight.Received().contains("Connection: close"));
        QCOMPARE(server.Stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerFront)
#include "ServerFrontTest.moc"
