// dovetrail-server over real HTTP on loopback, spoken to as the program speaks to it, on each
// of its stores: logins, the probe, sign-up and reset, a stop that keeps the data and a clean
// log, and a store that cannot be opened, named with the reason.

#include "tests/e2e/ServerFixture.h"
#include "tests/support/LoopbackServer.h"

#include <QDir>
#include <QFile>

class TestServer : public ServerFixture
{
    Q_OBJECT

public:
    using ServerFixture::ServerFixture;

private slots:
    void login_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reply"); // a status word, or "fields"
        QTest::newRow("demo") << kDemo << kDemoPassword << "fields";
        QTest::newRow("trial") << "trial"
                               << "trial123"
                               << "fields";
        // One character off the real password. This and the unknown name below get the same "ERR",
        // so the reply does not tell which of the two was wrong.
        QTest::newRow("wrong password") << kDemo << "demo124"
                                        << "ERR";
        QTest::newRow("unknown name") << "nobody"
                                      << "demo123"
                                      << "ERR";
        // Names are matched by case: "Demo" is an unknown name although "demo" exists.
        QTest::newRow("name in other case") << "Demo" << kDemoPassword << "ERR";
        QTest::newRow("empty password") << kDemo << ""
                                        << "ERR";
    }

    // Makes the request key itself, because the first two fields of a good reply can only be read
    // with the key that the request carried.
    void login()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, reply);
        const QString key = MakeRequestKey();
        const QString answer =
            m_client.Call(QStringLiteral("Login.asp"), ServerClient::LoginFields(name, password, key));
        // "fields" is a marker of the table and no reply: only the other rows compare the answer
        // as a whole.
        if (reply != QStringLiteral("fields")) {
            QCOMPARE(answer, reply);
            return;
        }
        const QStringList fields = SplitReplyFields(answer, u',');
        QCOMPARE(fields.size(), 6);
        QCOMPARE(DecipherField(fields[0], key), name);
        QCOMPARE(DecipherField(fields[1], key), Md5Hex(password));
        // toLongLong gives 0 for text that is no number, which would pass the >= 0 test alone; ok
        // tells the two apart, and && makes sure it is read after the conversion.
        for (int i = 2; i < 6; ++i) {
            bool ok = false;
            QVERIFY2(fields[i].toLongLong(&ok) >= 0 && ok, qPrintable(fields[i]));
        }
        // The balances in fields 2 and 3 may be 0, but these two limits must be above it.
        QVERIFY(fields[4].toInt() > 0 && fields[5].toInt() > 0);
    }

    void loginUnderAnotherKey()
    {
        QStringList fields = ServerClient::LoginFields(kDemo, kDemoPassword, MakeRequestKey());
        // Field 2 carries the key. Name and password stay enciphered under the first key, so the
        // server deciphers them with the wrong one and finds no matching account.
        fields[2] = MakeRequestKey();
        QCOMPARE(m_client.Call(QStringLiteral("Login.asp"), fields), QStringLiteral("ERR"));
    }

    void accountInUse()
    {
        QVERIFY(NewAccount(QStringLiteral("busy")));
        QVERIFY(m_client.Raw("/control/account?name=busy&in_use=1").status == 200);
        QCOMPARE(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret1")),
                 QStringLiteral("LOGINERR"));
        // A wrong password is refused before the in-use mark is told.
        QCOMPARE(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret2")), QStringLiteral("ERR"));
        // Clearing the mark must be enough to let the same password in again, which shows that the
        // mark alone caused the LOGINERR.
        QVERIFY(m_client.Raw("/control/account?name=busy&in_use=0").status == 200);
        QCOMPARE(
            SplitReplyFields(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret1")), u',').size(),
            6);
    }

    void probe_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("accepted");
        const QString key = MakeRequestKey();
        // The only accepted form: the probe text under the key sent with it, in exactly two
        // fields. Each row below breaks one part of that.
        QTest::newRow("probe text") << QStringList{EncipherField(kProbeText, key), key} << true;
        QTest::newRow("other text") << QStringList{EncipherField(QStringLiteral("MX"), key), key} << false;
        QTest::newRow("other key") << QStringList{EncipherField(kProbeText, key), MakeRequestKey()} << false;
        QTest::newRow("no key") << QStringList{EncipherField(kProbeText, key)} << false;
        QTest::newRow("extra field") << QStringList{EncipherField(kProbeText, key), key, key} << false;
        QTest::newRow("not hex") << QStringList{QStringLiteral("G").repeated(32), key} << false;
    }

    void probe()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, accepted);
        const QString reply = m_client.Call(QStringLiteral("getinfo.asp"), fields);
        // An empty reply has no "*" either, and would pass for a refusal in the next check.
        QVERIFY(!reply.isEmpty());
        QCOMPARE(reply.contains(u'*'), accepted);
        if (!accepted)
            return;
        const QStringList info = SplitReplyFields(reply, u'*');
        QCOMPARE(info.size(), 10);
        QVERIFY(info[0].contains(QStringLiteral("V2.0")));
        QCOMPARE(info[2], QStringLiteral("-"));
        QVERIFY(info[3].startsWith(QStringLiteral("http://")));
    }

    void signUpThenLogin()
    {
        const QString name = QStringLiteral("_new_user");
        QCOMPARE(m_client.SignUp(name, QStringLiteral("pass word,1"), kQuestion, QStringLiteral("上海")),
                 QStringLiteral("OK"));
        // A taken name is refused, and the attempt must leave the first password in force; the
        // last check of this test shows that "other1" was not stored.
        QCOMPARE(m_client.SignUp(name, QStringLiteral("other1"), kQuestion, QStringLiteral("上海")),
                 QStringLiteral("ERR"));
        const QStringList fields =
            SplitReplyFields(m_client.Login(name, QStringLiteral("pass word,1")), u',');
        // From field 2 on, the reply repeats the four sign-up limits in their order, so a new
        // account starts with its full balances.
        QCOMPARE(fields.mid(2), kSignUpLimits.split(u':'));
        QCOMPARE(m_client.Login(name, QStringLiteral("other1")), QStringLiteral("ERR"));
    }

    void resetThenLogin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("reply");
        QTest::newRow("wrong answer") << "resetme" << kQuestion << "广州"
                                      << "ERR";
        QTest::newRow("wrong question") << "resetme"
                                        << "我的生日是？"
                                        << "北京"
                                        << "ERR";
        QTest::newRow("unknown name") << "nobody" << kQuestion << "北京"
                                      << "ERR";
        // An account without a question must not be reset by sending an empty question and an
        // empty answer.
        QTest::newRow("demo has no question") << "demo"
                                              << ""
                                              << ""
                                              << "ERR";
        // Has to stay the last row: it changes the password, and the rows before it need "secret1"
        // to log in.
        QTest::newRow("all match") << "resetme" << kQuestion << "北京"
                                   << "OK";
    }

    void resetThenLogin()
    {
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(QString, reply);
        if (name == QStringLiteral("resetme") &&
            !m_client.Login(name, QStringLiteral("secret1")).contains(u','))
            QVERIFY(NewAccount(name));
        // A typed password keeps "," "&" "%" "#" and spaces: it travels escaped.
        const QString newPassword = QStringLiteral("n,e&w %#密码");
        QCOMPARE(m_client.ResetPassword(name, question, answer, newPassword), reply);
        if (name != QStringLiteral("resetme"))
            return;
        // Exactly one of the two passwords may work afterwards. A comma in the reply means login
        // fields, since the status words have none.
        const bool changed = reply == QStringLiteral("OK");
        QCOMPARE(m_client.Login(name, QStringLiteral("secret1")).contains(u','), !changed);
        QCOMPARE(m_client.Login(name, newPassword).contains(u','), changed);
    }

    // Last: stops the server, checks its log, and starts it again on the same data.
    void stopKeepsDataAndLogIsClean()
    {
        // Every page once, with the secrets that must not reach the log, and balances charged
        // before the stop that must be there after it.
        QVERIFY(NewAccount(QStringLiteral("kept")));
        // Signed up now so that the restart below can name it in --in-use.
        QVERIFY(NewAccount(QStringLiteral("idle")));
        QVERIFY(ParseGroupPage(m_client.GroupPageReply(QStringLiteral("kept"), QStringLiteral("secret1"),
                                                       QStringLiteral("欢迎"), 2, 19, 0, 0))
                    .total);
        QVERIFY(ParseMemberBatch(m_client.MemberReply(kDemo, kDemoPassword, SomeGroups(2))));
        // The wrong answer is meant: the page and its secrets pass through the server, while
        // "secret1" stays valid for the balance checks below.
        QCOMPARE(m_client.ResetPassword(QStringLiteral("kept"), kQuestion, QStringLiteral("上海"),
                                        QStringLiteral("secret2")),
                 QStringLiteral("ERR"));
        QVERIFY(!m_client.Presence("12345").isNull());
        const QString startKey = MakeRequestKey();
        QVERIFY(!m_client.Call(QStringLiteral("getinfo.asp"), {EncipherField(kProbeText, startKey), startKey})
                     .isEmpty());
        // Read after the charges and before the stop, to be compared after the restart.
        const Balances demo = BalancesOf(kDemo, kDemoPassword);
        const Balances kept = BalancesOf(QStringLiteral("kept"), QStringLiteral("secret1"));
        // Part 1 of the limits is the group balance, 1000 in "100000:1000:10:5"; being below it
        // proves that the page was charged.
        QVERIFY(kept.groups >= 0 && kept.groups < kSignUpLimits.section(u':', 1, 1).toLongLong());
        QCOMPARE(m_server->Stop(), 0);

        QFile log(LogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        for (const QString& secret :
             {Md5Hex(kDemoPassword), kDemoPassword, Md5Hex(QStringLiteral("secret1")),
              QStringLiteral("secret1"), QStringLiteral("北京"), QStringLiteral("上海")})
            QVERIFY2(!text.contains(secret.toUtf8()), qPrintable(secret));
        // The log holds page names in lower case, so "Login.asp" is looked up as "login.asp".
        for (const char* page :
             {"Login.asp", "getinfo.asp", "getqun.asp", "getqq.asp", "setpass.asp", "reg.asp", "getonline"})
            QVERIFY2(text.contains(QByteArray(page).toLower()), page);
        // The space at the end keeps a longer name that starts with "demo" from matching.
        QVERIFY(text.contains("account=demo "));
        QVERIFY(text.trimmed().endsWith("dovetrail-server stopped"));

        // Each option given here shows in a check below: title and news in the probe reply, the
        // fault at getonline, the mark on "idle".
        QVERIFY(StartServer({QStringLiteral("--title"), QStringLiteral("Mirrowby V2.1"),
                             QStringLiteral("--news"), QStringLiteral("新版本上线"),
                             QStringLiteral("--fault"), QStringLiteral("getonline:500-empty"),
                             QStringLiteral("--in-use"), QStringLiteral("idle")}));
        QCOMPARE(BalancesOf(kDemo, kDemoPassword), demo);
        QCOMPARE(m_client.Login(QStringLiteral("idle"), QStringLiteral("secret1")),
                 QStringLiteral("LOGINERR"));
        QCOMPARE(BalancesOf(QStringLiteral("kept"), QStringLiteral("secret1")), kept);
        const QString key = MakeRequestKey();
        const QStringList info = SplitReplyFields(
            m_client.Call(QStringLiteral("getinfo.asp"), {EncipherField(kProbeText, key), key}), u'*');
        QCOMPARE(info.size(), 10);
        QCOMPARE(info[0], QStringLiteral("Mirrowby V2.1"));
        QCOMPARE(info[2], QStringLiteral("新版本上线"));
        const RawReply presence = m_client.Raw("/getonline?qq=12345");
        QCOMPARE(presence.status, 500);
        QVERIFY(presence.body.isEmpty());
    }

    // A store that cannot be opened stops the server with a message that names it (a URI with
    // its password masked) and gives the reason.
    void unopenableStoreIsNamed_data()
    {
        QTest::addColumn<QString>("location"); // in the test's folder for a data file
        QTest::addColumn<QString>("reason");
        if (m_store == TestStore::Kind::SQLite) {
            QTest::newRow("a folder in the data file's place") << "folder.sqlite"
                                                               << "Is a directory";
            QTest::newRow("a folder in the log's place") << "logless.sqlite"
                                                         << "Is a directory";
            QTest::newRow("a plain file in the folder's place") << "plain/data.sqlite"
                                                                << "Not a directory";
        } else {
            const int port = ClosedLoopbackPort();
            QTest::newRow("a database that does not answer")
                << QStringLiteral("postgresql://dovetrail:secret7@127.0.0.1:%1/dovetrail").arg(port)
                << "Connection refused";
            QTest::newRow("a password as a parameter")
                << QStringLiteral("postgresql://dovetrail@127.0.0.1:%1/dovetrail?password=secret7").arg(port)
                << "Connection refused";
        }
    }
    void unopenableStoreIsNamed()
    {
        QFETCH(QString, location);
        QFETCH(QString, reason);
        QString shown = location;
        if (m_store == TestStore::Kind::SQLite) {
            location = m_dir.filePath(location);
            shown = location;
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("folder.sqlite"))));
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("logless.sqlite-wal"))));
            QFile plain(m_dir.filePath(QStringLiteral("plain")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            shown.replace(QStringLiteral("secret7"), QStringLiteral("xxx"));
        }
        const QString logFile = m_dir.filePath(QStringLiteral("unopenable.log"));
        QFile::remove(logFile);
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), location, logFile);
        QVERIFY(!server.Start({QStringLiteral("--demo-groups"), QStringLiteral("100")}));
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(text.contains(shown), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QVERIFY(!text.contains(u"secret7"));
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServer)
#include "ServerTest.moc"
