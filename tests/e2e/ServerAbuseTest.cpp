// dovetrail-server against hostile clients over real HTTP on loopback: bodies and request
// lines without end, clients that send a byte now and then, too many connections from one
// address. Each case is bounded in bytes and time, and the server must keep serving.

#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <future>
#include <memory>
#include <vector>

namespace {

// What a test may send before the server must have refused; far below what would show in the
// server's memory if it read on.
constexpr qint64 kFloodLimit = 64 * 1024 * 1024;
constexpr qint64 kMostSentBeforeRefusal = 16 * 1024 * 1024;
constexpr qint64 kMostGrowthKiB = 24 * 1024;
// The server's request threads in these tests: few, so that a handful of clients could hold
// them all if a waiting connection held a thread.
constexpr int kThreads = 4;
// The server's cap on connections from one address.
constexpr int kPerAddress = 64;
// The memory for kept searches given to the server in these tests: a few hundred searches.
constexpr qint64 kCacheBytes = 256 * 1024;

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
// An account whose batches of 100 groups make replies of several hundred KB.
const QString kBig = QStringLiteral("big");
const QString kBigPassword = QStringLiteral("big12345");
constexpr int kBigBatch = 100;
// The server's budget for reply bytes held for clients that have not read them.
constexpr qint64 kReplyBudget = 16 * 1024 * 1024;

// A request whose reply is quick and needs no account.
QByteArray ProbeRequest()
{
    const QString key = MakeRequestKey();
    return "GET /dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' +
           key.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

} // namespace

class TestServerAbuse : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;

    // The figures of the control page's "stats".
    QHash<QByteArray, qint64> Stats() const
    {
        QHash<QByteArray, qint64> figures;
        for (const QByteArray& line : ServerClient(m_server->Port()).Raw("/control/stats").body.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                figures.insert(parts[0], parts[1].toLongLong());
        }
        return figures;
    }

    // A probe from `source` on a fresh connection: true when it was answered with the
    // start-up fields within `timeoutMs`.
    bool Served(const char* source = "127.0.0.1", int timeoutMs = 10'000) const
    {
        RawConnection connection(m_server->Port(), source);
        if (connection.SendSome(ProbeRequest()) <= 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        while (!connection.Received().contains('*') && !connection.ClosedByServer() &&
               waited.elapsed() < timeoutMs)
            connection.Receive(100);
        return connection.Status() == 200 && connection.Received().contains('*');
    }

    // A member batch of kBigBatch groups of the demo data, as one request.
    QByteArray BigBatchRequest() const
    {
        const ServerClient client(m_server->Port());
        QStringList groups;
        for (int category = 1; category <= 23 && groups.size() < kBigBatch; ++category) {
            for (const GroupRecord& record :
                 ParseGroupPage(
                     client.GroupPageReply(kBig, kBigPassword, QStringLiteral("欢迎"), 2, category, 0, 0))
                     .records)
                groups.append(record.number);
        }
        const QString key = MakeRequestKey();
        return "GET " +
               MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqq.asp"),
                              QStringList{EncipherField(kBig, key), Md5Hex(kBigPassword), key} +
                                  groups.mid(0, kBigBatch))
                   .toLatin1() +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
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
                {QStringLiteral("--demo-groups"), QStringLiteral("2000"), QStringLiteral("--threads"),
                 QString::number(kThreads), QStringLiteral("--search-cache-bytes"),
                 QString::number(kCacheBytes), QStringLiteral("--account"),
                 QStringLiteral("%1:%2:2000000000:2000000000:%3:%3").arg(kBig, kBigPassword).arg(kBigBatch)}),
            qPrintable(m_server->Error()));
    }

    void cleanupTestCase() { QCOMPARE(m_server->Stop(), 0); }

    void endlessRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece"); // sent over and over after the head
        QTest::addColumn<int>("status");
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, '\0') + "\r\n";
        QTest::newRow("chunked POST")
            << QByteArray("POST /dovetrail/Login.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n")
            << chunk << 405;
        QTest::newRow("chunked PUT") << QByteArray("PUT /dovetrail/getqq.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                   "Transfer-Encoding: chunked\r\n\r\n")
                                     << chunk << 405;
        QTest::newRow("POST of a terabyte")
            << QByteArray("POST /dovetrail/getqun.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Length: 1000000000000\r\n\r\n")
            << QByteArray(0x10000, 'x') << 405;
        QTest::newRow("request line without end")
            << QByteArray("GET /dovetrail/getqun.asp?str=") << QByteArray(0x10000, 'A') << 414;
        QTest::newRow("header without end") << QByteArray("GET /dovetrail/getinfo.asp HTTP/1.1\r\nX-Filler: ")
                                            << QByteArray(0x10000, 'B') << 400;
    }

    // The reply comes while the client is still sending, the server closes the connection,
    // and what was sent never reaches the server's memory.
    void endlessRequestsAreRefused()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        QFETCH(int, status);
        const qint64 before = m_server->ResidentKiB();
        RawConnection connection(m_server->Port());
        QVERIFY(connection.IsOpen());
        QCOMPARE(connection.SendSome(head), head.size());
        const qint64 sent = connection.Flood(piece, kFloodLimit, 60'000);
        connection.WaitForClose(10'000);
        QVERIFY2(connection.ClosedByServer(), qPrintable(QStringLiteral("sent %1 bytes").arg(sent)));
        QVERIFY2(sent < kMostSentBeforeRefusal, qPrintable(QStringLiteral("sent %1 bytes").arg(sent)));
        QCOMPARE(connection.Status(), status);
        QVERIFY(connection.Received().contains("charset=gbk"));
        QVERIFY2(m_server->ResidentKiB() - before < kMostGrowthKiB,
                 qPrintable(
                     QStringLiteral("%1 KiB before, %2 KiB after").arg(before).arg(m_server->ResidentKiB())));
        QVERIFY(Served());
    }

    // 32 clients each send a request a byte every 200 ms: a normal request is answered
    // meanwhile, and the slow ones are ended once their time for a request head is up.
    void slowClientsHoldNoThreads()
    {
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 32; ++i) {
            slow.push_back(std::make_unique<RawConnection>(m_server->Port()));
            QVERIFY(slow.back()->IsOpen());
        }
        const QByteArray request = ProbeRequest();
        std::future<bool> normal = std::async(std::launch::async, [this] { return Served(); });
        QElapsedTimer elapsed;
        elapsed.start();
        int sent = 0;
        int open = static_cast<int>(slow.size());
        // Dribbles for up to 15 s: longer than the normal request may wait, and longer than
        // the server lets a request head take.
        while (elapsed.elapsed() < 15'000 && open > 0) {
            open = 0;
            for (auto& connection : slow) {
                connection->Receive(0);
                if (connection->ClosedByServer())
                    continue;
                ++open;
                connection->SendSome(request.mid(sent % (request.size() - 4), 1));
            }
            ++sent;
            QTest::qSleep(200);
        }
        QVERIFY2(normal.get(), "a normal request was not answered while slow clients were connected");
        QCOMPARE(open, 0);
        for (auto& connection : slow)
            QCOMPARE(connection->Status(), 0); // ended without a reply: no request came whole
        QVERIFY(Served());
    }

    // Distinct searches that find nothing cost the client nothing, so none of them is kept;
    // searches that find groups are kept within the memory given, their keys counted too.
    void searchCacheIsBounded()
    {
        const ServerClient client(m_server->Port());
        QVERIFY(Stats().contains("search-cache-bytes"));
        const qint64 before = Stats().value("search-cache-searches");
        for (int i = 0; i < 200; ++i) {
            const QString nothing = QStringLiteral("没有这样的群%1").arg(i) + QString(60, u'字');
            QCOMPARE(client.GroupPageReply(kDemo, kDemoPassword, nothing, 0, i % 23, 0, 0),
                     QStringLiteral("0"));
        }
        QCOMPARE(Stats().value("search-cache-searches"), before);
        for (int i = 0; i < 600; ++i) {
            const GroupPage page = ParseGroupPage(client.GroupPageReply(
                kDemo, kDemoPassword, QStringLiteral("欢迎 x%1").arg(i), 2, i % 23, 0, 0));
            QVERIFY(page.total.value_or(0) > 0);
        }
        const QHash<QByteArray, qint64> after = Stats();
        QVERIFY2(after.value("search-cache-bytes") <= kCacheBytes,
                 qPrintable(QString::number(after.value("search-cache-bytes"))));
        QVERIFY(after.value("search-cache-searches") > 0 && after.value("search-cache-searches") < 600);
    }

    // Clients that ask for large replies and never read them: the server holds no more reply
    // bytes for them than its budget, cutting the connections that hold the most, and serves
    // everyone else meanwhile; once they are gone it holds none.
    void heldReplyBytesAreBudgeted()
    {
        const QByteArray request = BigBatchRequest();
        const long cutBefore = static_cast<long>(Stats().value("connections-cut"));
        std::vector<std::unique_ptr<RawConnection>> readers;
        const char* sources[] = {"127.0.0.5", "127.0.0.6", "127.0.0.7"};
        for (int i = 0; i < 90; ++i) {
            readers.push_back(std::make_unique<RawConnection>(m_server->Port(), sources[i % 3], 4096));
            QCOMPARE(readers.back()->SendSome(request), request.size());
        }
        qint64 mostHeld = 0;
        const auto cutEnough = [&] {
            const QHash<QByteArray, qint64> now = Stats();
            mostHeld = std::max(mostHeld, now.value("reply-bytes-held"));
            return now.value("connections-cut") - cutBefore >= 10;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cutEnough(), 20'000);
        QVERIFY2(mostHeld <= kReplyBudget, qPrintable(QString::number(mostHeld)));
        int ended = 0;
        for (auto& reader : readers)
            ended += reader->EndedByServer();
        QVERIFY(ended >= 10);
        QVERIFY(Served());
        readers.clear();
        QTRY_COMPARE_WITH_TIMEOUT(Stats().value("reply-bytes-held"), 0, 10'000);
    }

    // One address gets 64 connections; the next is refused at once with 503, while another
    // address is served, and once they close the address is served again.
    void connectionsPerAddressAreCapped()
    {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < kPerAddress; ++i) {
            held.push_back(std::make_unique<RawConnection>(m_server->Port(), "127.0.0.3"));
            QVERIFY(held.back()->IsOpen());
        }
        // A reply on each shows that the server has taken them all in before the next one.
        const auto answered = [](RawConnection& connection) {
            connection.Receive(0);
            return connection.Received().contains('*');
        };
        for (auto& connection : held) {
            QVERIFY(connection->SendSome(ProbeRequest()) > 0);
            QTRY_VERIFY_WITH_TIMEOUT(answered(*connection), 10'000);
        }
        RawConnection over(m_server->Port(), "127.0.0.3");
        QVERIFY(over.WaitForClose(10'000));
        QCOMPARE(over.Status(), 503);
        QVERIFY(Served("127.0.0.4"));
        held.clear();
        QTRY_VERIFY_WITH_TIMEOUT(Served("127.0.0.3"), 10'000);
    }
};

QTEST_GUILESS_MAIN(TestServerAbuse)
#include "ServerAbuseTest.moc"
