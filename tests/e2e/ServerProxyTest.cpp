// dovetrail-server behind a balancer that speaks the PROXY protocol (--trusted-proxy): the
// client a trusted balancer names is the one the caps and guess locks count, a balancer that
// names nobody is refused, and nobody else may name a client.

#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
// The balancers the server trusts: one address, and a network of four.
constexpr char kProxy[] = "127.0.0.5";
constexpr char kProxyNetwork[] = "127.0.0.8/30";
constexpr char kInProxyNetwork[] = "127.0.0.9";
constexpr char kBesideProxyNetwork[] = "127.0.0.12";
// Failed checks of one name from one client before it is locked for that client.
constexpr int kGuesses = 3;
// The server's cap on connections from one client address.
constexpr int kPerAddress = 64;

QByteArray ProbeRequest()
{
    const QString key = MakeRequestKey();
    return "GET /dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' +
           key.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray LoginRequest(const QString& name, const QString& password)
{
    return "GET " +
           MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("Login.asp"),
                          ServerClient::LoginFields(name, password, MakeRequestKey()))
               .toLatin1() +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray TextHeader(const QByteArray& client)
{
    return "PROXY TCP4 " + client + " 127.0.0.1 40000 18360\r\n";
}

// Version 2: the signature, version and command, family, length, then the addresses.
QByteArray BinaryHeader(quint8 versionAndCommand, quint8 family, const QByteArray& addresses)
{
    QByteArray header("\r\n\r\n\0\r\nQUIT\n", 12);
    header.append(static_cast<char>(versionAndCommand));
    header.append(static_cast<char>(family));
    header.append(static_cast<char>(addresses.size() >> 8));
    header.append(static_cast<char>(addresses.size() & 0xff));
    return header + addresses;
}

// An IPv4 client 10.1.2.3:40000 to 127.0.0.1:18360.
QByteArray BinaryIpv4Addresses()
{
    return QByteArray::fromHex("0a010203"
                               "7f000001"
                               "9c40"
                               "47d8");
}

} // namespace

class TestServerProxy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;

    // Sends `bytes` from `source` and reads until the reply's body is in (or the server closed).
    std::unique_ptr<RawConnection> Exchange(const char* source, const QByteArray& bytes) const
    {
        auto connection = std::make_unique<RawConnection>(m_server->Port(), source);
        if (connection->SendSome(bytes) != bytes.size())
            return connection;
        for (int waited = 0; waited < 10'000 && !connection->ClosedByServer(); waited += 100) {
            connection->ReceiveSome(64 * 1024, 100);
            const QByteArray& received = connection->Received();
            const qsizetype bodyAt = received.indexOf("\r\n\r\n");
            const qsizetype lengthAt = received.indexOf("Content-Length: ");
            if (bodyAt > 0 && lengthAt > 0 &&
                received.size() - bodyAt - 4 >= received.mid(lengthAt + 16, 12).split('\r').front().toInt())
                break;
        }
        return connection;
    }

    // The body of a login through the balancer for `client`.
    QByteArray LoginAs(const QByteArray& client, const QString& password) const
    {
        const auto connection = Exchange(kProxy, TextHeader(client) + LoginRequest(kDemo, password));
        const QByteArray& received = connection->Received();
        return received.mid(received.indexOf("\r\n\r\n") + 4);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_dir.filePath(QStringLiteral("data.sqlite")),
                                                   m_dir.filePath(QStringLiteral("server.log")));
        QVERIFY2(
            m_server->Start({QStringLiteral("--demo-groups"), QStringLiteral("100"),
                             QStringLiteral("--trusted-proxy"), QString::fromLatin1(kProxy),
                             QStringLiteral("--trusted-proxy"), QString::fromLatin1(kProxyNetwork),
                             QStringLiteral("--guess-limits"), QStringLiteral("%1:1000:1000").arg(kGuesses)}),
            qPrintable(m_server->Error()));
    }

    void cleanupTestCase() { QCOMPARE(m_server->Stop(), 0); }

    void headers_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("served");
        QTest::newRow("version 1 from a trusted proxy")
            << QByteArray(kProxy) << TextHeader("10.1.2.3") << true;
        QTest::newRow("version 1, IPv6 client")
            << QByteArray(kProxy) << QByteArray("PROXY TCP6 2001:db8::7 ::1 40000 18360\r\n") << true;
        QTest::newRow("version 1, UNKNOWN")
            << QByteArray(kProxy) << QByteArray("PROXY UNKNOWN whatever\r\n") << true;
        QTest::newRow("version 2 from the trusted network")
            << QByteArray(kInProxyNetwork) << BinaryHeader(0x21, 0x11, BinaryIpv4Addresses()) << true;
        QTest::newRow("version 2, LOCAL (the balancer's own check)")
            << QByteArray(kProxy) << BinaryHeader(0x20, 0x00, {}) << true;
        QTest::newRow("no header from a trusted proxy") << QByteArray(kProxy) << QByteArray() << false;
        QTest::newRow("version 1 from another address")
            << QByteArray("127.0.0.1") << TextHeader("10.1.2.3") << false;
        QTest::newRow("version 2 from beside the trusted network")
            << QByteArray(kBesideProxyNetwork) << BinaryHeader(0x21, 0x11, BinaryIpv4Addresses()) << false;
        QTest::newRow("version 1 without ports")
            << QByteArray(kProxy) << QByteArray("PROXY TCP4 10.1.2.3 127.0.0.1\r\n") << false;
        QTest::newRow("version 1, IPv6 client as TCP4")
            << QByteArray(kProxy) << QByteArray("PROXY TCP4 2001:db8::7 ::1 40000 18360\r\n") << false;
        QTest::newRow("version 2, short addresses")
            << QByteArray(kProxy) << BinaryHeader(0x21, 0x11, BinaryIpv4Addresses().left(6)) << false;
        QTest::newRow("version 3") << QByteArray(kProxy) << BinaryHeader(0x31, 0x11, BinaryIpv4Addresses())
                                   << false;
    }

    // A request after the header is served as usual; anything else gets one 400 and is closed.
    void headers()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, header);
        QFETCH(bool, served);
        const auto connection = Exchange(source.constData(), header + ProbeRequest());
        if (served) {
            QCOMPARE(connection->Status(), 200);
            QVERIFY(connection->Received().contains('*'));
        } else {
            QVERIFY(connection->WaitForClose(10'000));
            QCOMPARE(connection->Status(), 400);
            QCOMPARE(connection->Received().count("HTTP/1.1 "), 1);
            QVERIFY(!connection->Received().contains('*'));
        }
    }

    // Wrong passwords through the balancer lock the name for the client that sent them; another
    // client through the same balancer logs in.
    void guessesLockTheClientNamed()
    {
        for (int i = 0; i < kGuesses; ++i)
            QCOMPARE(LoginAs("10.0.0.1", QStringLiteral("wrong1")), QByteArray("ERR"));
        QCOMPARE(LoginAs("10.0.0.1", kDemoPassword), QByteArray("ERR"));
        const QByteArray other = LoginAs("10.0.0.2", kDemoPassword);
        QVERIFY2(other.contains(','), other.constData());
    }

    // The cap on connections from one address counts the client the balancer names, not the
    // balancer, which carries more than one address's worth.
    void connectionCapCountsTheClient()
    {
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < kPerAddress; ++i) {
            held.push_back(Exchange(kProxy, TextHeader("10.0.0.7") + ProbeRequest()));
            QVERIFY(held.back()->Received().contains('*'));
        }
        const auto over = Exchange(kProxy, TextHeader("10.0.0.7") + ProbeRequest());
        QVERIFY(over->WaitForClose(10'000));
        QCOMPARE(over->Status(), 503);
        QVERIFY(Exchange(kProxy, TextHeader("10.0.0.8") + ProbeRequest())->Received().contains('*'));
    }
};

QTEST_GUILESS_MAIN(TestServerProxy)
#include "ServerProxyTest.moc"
