// dovetrail-server's defences over real HTTP on loopback: a reset racing a login, the control
// page that no web page can drive, printable logs, private files, passwords off the command line
// and member batches that name a group twice; on each of the server's stores. The limits on
// guessing and sign-ups are ServerGuessingTest's.

#include "tests/e2e/HardeningFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <thread>

class TestServerHardening : public HardeningFixture
{
    Q_OBJECT

public:
    using HardeningFixture::HardeningFixture;

private slots:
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
