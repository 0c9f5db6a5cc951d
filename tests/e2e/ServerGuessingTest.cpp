// dovetrail-server's limits on guessing over real HTTP on loopback: passwords and security
// answers counted per name from an address, per name over all addresses (which locks strangers
// but not the owner's known addresses) and per address, exactly however many guesses come at
// once; failures that all cost the same; sign-ups per address and over all addresses; on each of
// the server's stores.

#include "tests/e2e/HardeningFixture.h"

#include <atomic>
#include <thread>
#include <vector>

class TestServerGuessing : public HardeningFixture
{
    Q_OBJECT

public:
    using HardeningFixture::HardeningFixture;

private slots:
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
};

MIRROWBY_EACH_STORE_MAIN(TestServerGuessing)
#include "ServerGuessingTest.moc"
