// dovetrail-server's defences over real HTTP on loopback: limits on guessing passwords and
// security answers (exact however many guesses come at once, and no lock of the owner's known
// addresses by strangers), failures that all cost the same, sign-ups per address and over all
// addresses, a reset racing a login, and member batches that name a group twice; on each of the
// server's stores.

#include "tests/support/EachStore.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
const QString kQuestion = QStringLiteral("我的生日是？");
const QString kAnswer = QStringLiteral("19900101");
// Limits that tests which do not test them never reach.
const QString kNoLimits = QStringLiteral("1000:1000:1000");

bool LoggedIn(const QString& reply)
{
    return SplitReplyFields(reply, u',').size() == 6;
}

} // namespace

class TestServerHardening : public QObject
{
    Q_OBJECT

public:
    explicit TestServerHardening(TestStore::Kind store) : m_store(store) {}

private:
    const TestStore::Kind m_store;
    QTemporaryDir m_dir;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;
    int m_started = 0;

    // A new, empty store of this run's kind; empty when none could be had.
    QString NewDb() const
    {
        QString error;
        const QString db = TestStore::NewDb(m_store, m_dir.path(), &error);
        if (db.isEmpty())
            qWarning() << error;
        return db;
    }

    // A fresh server on a fresh store, with the guessing limits given.
    bool StartServer(const QString& guessLimits, const QStringList& extra = {})
    {
        if (m_server)
            m_server->Stop();
        ++m_started;
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), NewDb(), LogFile());
        if (!m_server->Start(QStringList{QStringLiteral("--demo-groups"), QStringLiteral("2000"),
                                         QStringLiteral("--guess-limits"), guessLimits} +
                             extra)) {
            qWarning() << m_server->Error();
            return false;
        }
        m_client = ServerClient(m_server->Port());
        return true;
    }

    qint64 SlowHashes() const
    {
        for (const QByteArray& line : m_client.Raw("/control/stats").body.split('\n')) {
            if (line.startsWith("slow-hashes "))
                return line.mid(12).toLongLong();
        }
        return -1;
    }

    // A request from another client address; the reply body, empty when none came.
    QByteArray GetFrom(const char* source, const QString& page, const QStringList& fields) const
    {
        RawConnection connection(m_server->Port(), source);
        const QByteArray target = MakeRequestUrl(QStringLiteral("/dovetrail/"), page, fields).toLatin1();
        connection.SendSome("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        connection.WaitForClose(60'000);
        const qsizetype body = connection.Received().indexOf("\r\n\r\n");
        return body < 0 ? QByteArray() : connection.Received().mid(body + 4);
    }

    QString LoginFrom(const QByteArray& source, const QString& name, const QString& password) const
    {
        return QString::fromLatin1(GetFrom(source.constData(), QStringLiteral("Login.asp"),
                                           ServerClient::LoginFields(name, password, MakeRequestKey())));
    }

    QString LogFile() const { return m_dir.filePath(QStringLiteral("server%1.log").arg(m_started)); }

    QStringList SignUpFields(const QString& name) const
    {
        const QString key = MakeRequestKey();
        return {EncipherField(name, key), Md5Hex(QStringLiteral("secret1")), EncipherField(kQuestion, key),
                EncipherField(kAnswer, key), key};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString db;
        MIRROWBY_NEW_DB(m_store, m_dir.path(), db);
    }

    void cleanupTestCase()
    {
        if (m_server)
            QCOMPARE(m_server->Stop(), 0);
    }

    // Three wrong passwords lock the name: the right one is then refused too, on every page
    // that checks it, and so is the right security answer; other names are not affected.
    void guessesLockTheName()
    {
        QVERIFY(StartServer(QStringLiteral("3:1000:1000")));
        QCOMPARE(m_client.SignUp(QStringLiteral("victim"), QStringLiteral("secret1"), kQuestion, kAnswer),
                 QStringLiteral("OK"));
        QVERIFY(LoggedIn(m_client.Login(QStringLiteral("victim"), QStringLiteral("secret1"))));
        for (const char* guess : {"123456", "password", "secret2"})
            QCOMPARE(m_client.Login(QStringLiteral("victim"), QString::fromLatin1(guess)),
                     QStringLiteral("ERR"));
        QCOMPARE(m_client.Login(QStringLiteral("victim"), QStringLiteral("secret1")), QStringLiteral("ERR"));
        QCOMPARE(m_client.GroupPageReply(QStringLiteral("victim"), QStringLiteral("secret1"),
                                         QStringLiteral("欢迎"), 2, 19, 0, 0),
                 QStringLiteral("err-1"));
        QCOMPARE(m_client.ResetPassword(QStringLiteral("victim"), kQuestion, kAnswer, QStringLiteral("new1")),
                 QStringLiteral("ERR"));
        QVERIFY(LoggedIn(m_client.Login(kDemo, kDemoPassword)));

        // Security answers count the same way, and an unknown name is locked like a real one.
        for (const char* guess : {"19900102", "19900103", "19900104"})
            QCOMPARE(m_client.ResetPassword(QStringLiteral("nobody"), kQuestion, QString::fromLatin1(guess),
                                            QStringLiteral("new1")),
                     QStringLiteral("ERR"));
        const qint64 hashes = SlowHashes();
        QCOMPARE(m_client.Login(QStringLiteral("nobody"), QStringLiteral("x")), QStringLiteral("ERR"));
        QCOMPARE(SlowHashes(), hashes); // refused without a check
    }

    // Wrong passwords for a name lock it only for the addresses they came from: strangers on
    // five addresses, one of them guessing five times, do not lock the owner out.
    void strangersDoNotLockTheOwner()
    {
        QVERIFY(StartServer(QStringLiteral("5:30:5")));
        const auto login = [this](const char* source, const QString& password) {
            return QString::fromLatin1(GetFrom(source, QStringLiteral("Login.asp"),
                                               ServerClient::LoginFields(kDemo, password, MakeRequestKey())));
        };
        for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
            QCOMPARE(login(source, QStringLiteral("wrong1")), QStringLiteral("ERR"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(login("127.0.0.6", QStringLiteral("wrong2")), QStringLiteral("ERR"));
        QCOMPARE(login("127.0.0.6", kDemoPassword), QStringLiteral("ERR"));
        QVERIFY(LoggedIn(m_client.Login(kDemo, kDemoPassword)));
        QVERIFY(LoggedIn(login("127.0.0.2", kDemoPassword)));
    }

    // Strangers on fifty addresses lock the name over all addresses: then even the right
    // password from a new address is refused, while the owner's address, which passed a check
    // of the name before, is held by its own count alone.
    void strangersDoNotLockTheKnownOwner()
    {
        QVERIFY(StartServer(QStringLiteral("5:30:5")));
        QVERIFY(LoggedIn(m_client.Login(kDemo, kDemoPassword)));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(LoginFrom("127.0.2." + QByteArray::number(i + 1), kDemo, QStringLiteral("wrong1")),
                     QStringLiteral("ERR"));
        const qint64 hashes = SlowHashes();
        QCOMPARE(LoginFrom("127.0.3.1", kDemo, kDemoPassword), QStringLiteral("ERR"));
        QCOMPARE(SlowHashes(), hashes); // refused without a check
        QVERIFY(LoggedIn(m_client.Login(kDemo, kDemoPassword)));
        QVERIFY(
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0))
                .total);
        // The owner's own mistakes still lock the owner's address.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_client.Login(kDemo, QStringLiteral("typo12")), QStringLiteral("ERR"));
        QCOMPARE(m_client.Login(kDemo, kDemoPassword), QStringLiteral("ERR"));
    }

    void guessesAtOnceStopAtTheLimit_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<int>("guesses");
        QTest::addColumn<int>("checks");
        QTest::newRow("60 from one address, 5 a name from an address") << 1 << 60 << 5;
        QTest::newRow("120 from 120 addresses, 50 a name over all") << 120 << 120 << 50;
    }

    // Distinct wrong guesses that all arrive at once are checked no more often than the limit
    // allows: a check is counted in the same step that finds it allowed.
    void guessesAtOnceStopAtTheLimit()
    {
        QFETCH(int, addresses);
        QFETCH(int, guesses);
        QFETCH(int, checks);
        QVERIFY(
            StartServer(QStringLiteral("5:1000:1000"), {QStringLiteral("--threads"), QStringLiteral("64")}));
        const qint64 before = SlowHashes();
        std::atomic<int> refused{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < guesses; ++i)
            clients.emplace_back([&, i, source = "127.0.4." + QByteArray::number(i % addresses + 1)] {
                if (LoginFrom(source, kDemo, QStringLiteral("wrong%1").arg(i)) == u"ERR")
                    ++refused;
            });
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(refused.load(), guesses);
        QCOMPARE(SlowHashes() - before, qint64{checks});
    }

    // Failures from one address, under many names, lock the address; other addresses go on.
    void guessesLockTheAddress()
    {
        QVERIFY(StartServer(QStringLiteral("1000:4:1000")));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(m_client.Login(QStringLiteral("user%1").arg(i), QStringLiteral("x")),
                     QStringLiteral("ERR"));
        QCOMPARE(m_client.Login(kDemo, kDemoPassword), QStringLiteral("ERR"));
        const QByteArray other = GetFrom("127.0.0.5", QStringLiteral("Login.asp"),
                                         ServerClient::LoginFields(kDemo, kDemoPassword, MakeRequestKey()));
        QVERIFY2(LoggedIn(QString::fromLatin1(other)), other.constData());
    }

    void everyFailureCostsTheSame_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("secret"); // the password or the answer
        QTest::addColumn<int>("hashes");
        QTest::newRow("login, wrong password") << "Login.asp"
                                               << "holder"
                                               << ""
                                               << "wrong1" << 1;
        QTest::newRow("login, unknown name") << "Login.asp"
                                             << "nobody"
                                             << ""
                                             << "secret1" << 1;
        QTest::newRow("reset, wrong answer") << "setpass.asp"
                                             << "holder" << kQuestion << "19991231" << 1;
        QTest::newRow("reset, wrong question") << "setpass.asp"
                                               << "holder"
                                               << "我的出生地是？" << kAnswer << 1;
        QTest::newRow("reset, unknown name") << "setpass.asp"
                                             << "nobody" << kQuestion << kAnswer << 1;
        QTest::newRow("reset, account without a question") << "setpass.asp" << kDemo << "" << kAnswer << 1;
        QTest::newRow("sign-up, name taken") << "Reg.asp"
                                             << "holder" << kQuestion << kAnswer << 0;
    }

    // Counted in slow hashes, which are what a refusal's time is made of.
    void everyFailureCostsTheSame()
    {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(QString, secret);
        QFETCH(int, hashes);
        if (!m_server ||
            !m_client.Login(QStringLiteral("holder"), QStringLiteral("secret1")).contains(u',')) {
            QVERIFY(StartServer(kNoLimits));
            QCOMPARE(m_client.SignUp(QStringLiteral("holder"), QStringLiteral("secret1"), kQuestion, kAnswer),
                     QStringLiteral("OK"));
            QVERIFY(LoggedIn(m_client.Login(QStringLiteral("holder"), QStringLiteral("secret1"))));
        }
        const qint64 before = SlowHashes();
        QString reply;
        if (page == QStringLiteral("Login.asp"))
            reply = m_client.Login(name, secret);
        else if (page == QStringLiteral("setpass.asp"))
            reply = m_client.ResetPassword(name, question, secret, QStringLiteral("new1"));
        else
            reply = m_client.SignUp(name, QStringLiteral("other1"), question, secret);
        QCOMPARE(reply, QStringLiteral("ERR"));
        QCOMPARE(SlowHashes() - before, hashes);
    }

    // Sign-ups that happen use up the address's allowance; one refused for a taken name does not.
    void signUpsPerAddress()
    {
        QVERIFY(StartServer(QStringLiteral("1000:1000:2")));
        QCOMPARE(m_client.Call(QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("first"))),
                 QStringLiteral("OK"));
        QCOMPARE(m_client.Call(QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("first"))),
                 QStringLiteral("ERR"));
        QCOMPARE(m_client.Call(QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("second"))),
                 QStringLiteral("OK"));
        QCOMPARE(m_client.Call(QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("third"))),
                 QStringLiteral("ERR"));
        QVERIFY(!LoggedIn(m_client.Login(QStringLiteral("third"), QStringLiteral("secret1"))));
        QCOMPARE(GetFrom("127.0.0.6", QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("third"))),
                 QByteArray("OK"));
    }

    // Sign-ups from all addresses together are held to the hour's rate.
    void signUpsOverAllAddresses()
    {
        QVERIFY(StartServer(QStringLiteral("1000:1000:5"),
                            {QStringLiteral("--signup-rate"), QStringLiteral("3")}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(GetFrom(QByteArray("127.0.5." + QByteArray::number(i + 1)).constData(),
                             QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("rate%1").arg(i))),
                     QByteArray("OK"));
        QCOMPARE(GetFrom("127.0.5.9", QStringLiteral("Reg.asp"), SignUpFields(QStringLiteral("rate3"))),
                 QByteArray("ERR"));
        QVERIFY(!LoggedIn(m_client.Login(QStringLiteral("rate3"), QStringLiteral("secret1"))));
        QVERIFY(LoggedIn(m_client.Login(QStringLiteral("rate2"), QStringLiteral("secret1"))));
    }

    // The program's workers log in at once with the right password from one address: they are
    // one check, and none is refused for the others' reservations.
    void rightPasswordAtOnceIsOneCheck()
    {
        QVERIFY(StartServer(QStringLiteral("5:30:5"), {QStringLiteral("--threads"), QStringLiteral("64")}));
        const qint64 before = SlowHashes();
        std::atomic<int> passed{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 40; ++i)
            clients.emplace_back([&] {
                if (LoggedIn(LoginFrom("127.0.6.1", kDemo, kDemoPassword)))
                    ++passed;
            });
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(passed.load(), 40);
        QVERIFY2(SlowHashes() - before <= 5, qPrintable(QString::number(SlowHashes() - before)));
    }

    // A login with the old password that is still being checked when a reset lands must not
    // leave the old password working. The login starts at a spread of moments during the
    // reset, so that some of them fall inside its window; each round first resets to the old
    // password, so that no earlier login has left it known and its check is a full one.
    void resetRacingLoginKeepsNoOldPassword()
    {
        QVERIFY(StartServer(kNoLimits));
        const QString name = QStringLiteral("racer");
        QCOMPARE(m_client.SignUp(name, QStringLiteral("first1"), kQuestion, kAnswer), QStringLiteral("OK"));
        // One slow hash, timed on a failed login: the reset takes two, the login one.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_client.Login(name, QStringLiteral("wrong1")), QStringLiteral("ERR"));
        const qint64 hashMs = std::max<qint64>(1, timer.elapsed());
        for (int round = 0; round < 16; ++round) {
            const QString old = QStringLiteral("old%1").arg(round);
            const QString next = QStringLiteral("next%1").arg(round);
            QCOMPARE(m_client.ResetPassword(name, kQuestion, kAnswer, old), QStringLiteral("OK"));
            QString resetReply;
            std::thread reset([&] { resetReply = m_client.ResetPassword(name, kQuestion, kAnswer, next); });
            QTest::qSleep(static_cast<int>(hashMs * round / 8));
            m_client.Login(name, old); // either answer is right, depending on the moment
            reset.join();
            QCOMPARE(resetReply, QStringLiteral("OK"));
            QVERIFY2(!LoggedIn(m_client.Login(name, old)), qPrintable(QStringLiteral("round %1").arg(round)));
            QVERIFY(LoggedIn(m_client.Login(name, next)));
        }
    }

    void controlPageTakesOnlyWhatNoWebPageCanSend_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("host");  // "-": the server's own address and port
        QTest::addColumn<QByteArray>("token"); // "-": the right one
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("GET, as a link or an image would")
            << QByteArray("GET") << QByteArray("-") << QByteArray("-") << QByteArray() << 405;
        QTest::newRow("POST without the token")
            << QByteArray("POST") << QByteArray("-") << QByteArray() << QByteArray() << 403;
        QTest::newRow("POST with another token")
            << QByteArray("POST") << QByteArray("-") << QByteArray(32, 'a') << QByteArray() << 403;
        QTest::newRow("POST to a rebound host name")
            << QByteArray("POST") << QByteArray("attacker.example") << QByteArray("-") << QByteArray() << 403;
        QTest::newRow("POST with a body")
            << QByteArray("POST") << QByteArray("-") << QByteArray("-") << QByteArray("rule=x") << 413;
        QTest::newRow("POST to localhost")
            << QByteArray("POST") << QByteArray("localhost") << QByteArray("-") << QByteArray() << 200;
        QTest::newRow("POST as the tests send it")
            << QByteArray("POST") << QByteArray("-") << QByteArray("-") << QByteArray() << 200;
    }

    // Only the last two set the switch.
    void controlPageTakesOnlyWhatNoWebPageCanSend()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        if (!m_server || !m_server->IsRunning())
            QVERIFY(StartServer(kNoLimits));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                    .match(QString::fromLatin1(m_server->ControlToken()))
                    .hasMatch());
        const QByteArray port = QByteArray::number(m_server->Port());
        QByteArray request = method + " /control/fault?rule=getinfo.asp:500 HTTP/1.1\r\nHost: " +
                             (host == "-" ? "127.0.0.1" : host) + ':' + port + "\r\n";
        if (!token.isEmpty())
            request += "X-Control-Token: " + (token == "-" ? m_server->ControlToken() : token) + "\r\n";
        request +=
            "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        RawConnection connection(m_server->Port());
        QCOMPARE(connection.SendSome(request), request.size());
        connection.WaitForClose(30'000);
        QCOMPARE(connection.Status(), status);
        QCOMPARE(m_client.Raw("/control/faults").body.contains("getinfo.asp"), status == 200);
        QCOMPARE(m_client.Raw("/control/clear").status, 200);
    }

    // Whatever a request carries, its log line is one line of printable text.
    void controlLogIsPrintable()
    {
        QVERIFY(StartServer(kNoLimits));
        const QByteArray rule =
            "x:\x1b[2J\r\nFAKE 2000-01-01 login.asp account=demo status=200\x07\x7f\xe2\x80\xa8";
        QCOMPARE(m_client.Raw("/control/fault?rule=" + rule.toPercentEncoding()).status, 400);
        QCOMPARE(m_client.Raw("/dovetrail/%1B%5B2J%0D%0Abad.asp").status, 404);
        QCOMPARE(m_server->Stop(), 0);
        QFile log(LogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        for (const char bad : {'\x1b', '\r', '\x07', '\x7f'})
            QVERIFY2(!text.contains(bad), qPrintable(QString::number(bad)));
        QVERIFY(!text.contains("\xe2\x80\xa8"));
        for (const QByteArray& line : text.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("20") || line.startsWith("dovetrail-server"),
                     line.constData());
        QVERIFY(text.contains("control/fault"));
    }

    // The data folder is made for its owner alone, and so are the data file and the files
    // beside it; a data file that an older start left open to others is closed up.
    void dataIsPrivate()
    {
        if (m_store != TestStore::Kind::SQLite)
            QSKIP("the data file is the SQLite store's");
        const QString folder = m_dir.filePath(QStringLiteral("private/deeper"));
        const QString file = folder + QStringLiteral("/data.sqlite");
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), file,
                             m_dir.filePath(QStringLiteral("private.log")));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (int start = 0; start < 2; ++start) {
            QVERIFY2(server.Start({QStringLiteral("--demo-groups"), QStringLiteral("100")}),
                     qPrintable(server.Error()));
            QVERIFY(LoggedIn(ServerClient(server.Port()).Login(kDemo, kDemoPassword)));
            for (const QString& path : {m_dir.filePath(QStringLiteral("private")), folder}) {
                QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
                QVERIFY(QFile::permissions(path) & QFileDevice::ExeOwner);
            }
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString path = file + QLatin1StringView(suffix);
                QVERIFY2(QFileInfo::exists(path), suffix);
                QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
            }
            QCOMPARE(server.Stop(), 0);
            QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
    }

    // Passwords need not stand on the command line: they come from standard input or a file,
    // and a bad line is reported by its number, never quoted.
    void accountsFromInputAndFile()
    {
        const QString list = m_dir.filePath(QStringLiteral("accounts.txt"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# accounts for the tests\r\nfromfile:with space:100:10:10:5\r\n\r\n");
        file.close();
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), NewDb(),
                             m_dir.filePath(QStringLiteral("listed.log")));
        server.SetInput("frominput:pa:ss:100:10:10:5\n");
        QVERIFY2(server.Start({QStringLiteral("--demo-groups"), QStringLiteral("100"),
                               QStringLiteral("--accounts-from"), QStringLiteral("-"),
                               QStringLiteral("--accounts-from"), list}),
                 qPrintable(server.Error()));
        const ServerClient client(server.Port());
        QVERIFY(LoggedIn(client.Login(QStringLiteral("frominput"), QStringLiteral("pa:ss"))));
        QVERIFY(LoggedIn(client.Login(QStringLiteral("fromfile"), QStringLiteral("with space"))));
        QCOMPARE(server.Stop(), 0);

        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("fine:secret9:1:1:1:1\nbroken:secret8\n");
        file.close();
        QVERIFY(!server.Start({QStringLiteral("--accounts-from"), list}));
        QFile log(m_dir.filePath(QStringLiteral("listed.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("line 2 of"), text.constData());
        QVERIFY(!text.contains("secret8"));
    }

    // A batch that names a group twice gets its members, and pays for them, once.
    void repeatedGroupsServedOnce()
    {
        QVERIFY(StartServer(kNoLimits));
        const GroupPage page =
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 9, 0, 0));
        QVERIFY(page.records.size() >= 2);
        const QString a = page.records[0].number;
        const QString b = page.records[1].number;
        const auto balance = [this] {
            return SplitReplyFields(m_client.Login(kDemo, kDemoPassword), u',').value(2).toLongLong();
        };
        const qint64 before = balance();
        const QString once = m_client.MemberReply(kDemo, kDemoPassword, {a, b});
        const QString twice = m_client.MemberReply(kDemo, kDemoPassword, {a, a, b, QString(), a, b});
        QVERIFY(!once.isEmpty());
        QCOMPARE(twice, once);
        const auto members = ParseMemberBatch(once);
        QVERIFY(members);
        QCOMPARE(balance(), before - 2 * members->size());
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServerHardening)
#include "ServerHardeningTest.moc"
