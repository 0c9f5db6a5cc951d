// Several dovetrail-server processes on one PostgreSQL database, over real HTTP on loopback:
// they fill it once, charge one balance without losing or doubling a charge (also when one of
// them is killed), see each other's password changes and in-use marks and count guesses
// together (exactly, when they come at once) with the owner's known addresses shared; a
// database of a newer schema is refused, and a database that goes away costs replies, not the
// server.

#include "tests/support/CommitCutter.h"
#include "tests/support/EachStore.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
const QString kGroups = QStringLiteral("2000");

bool LoggedIn(const QString& reply)
{
    return SplitReplyFields(reply, u',').size() == 6;
}

const QString kPayer = QStringLiteral("payer");
const QString kPayerPassword = QStringLiteral("payer123");
constexpr qint64 kPayerMembers = 100'000'000;

// The members of a batch reply; nothing for any other reply.
qsizetype MembersIn(const QString& reply)
{
    const std::optional<QList<MemberRecord>> members = ParseMemberBatch(reply);
    return members ? members->size() : 0;
}

qint64 GroupBalance(const ServerClient& client, const QString& name, const QString& password)
{
    const QStringList fields = SplitReplyFields(client.Login(name, password), u',');
    return fields.size() == 6 ? fields[3].toLongLong() : -1;
}

} // namespace

class TestServerSharedStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_db;
    std::vector<std::unique_ptr<ServerProcess>> m_servers;
    int m_logs = 0;

    QString NewDb()
    {
        QString error;
        const QString db = TestStore::NewDb(TestStore::Kind::PostgreSQL, m_dir.path(), &error);
        if (db.isEmpty())
            qWarning() << error;
        return db;
    }

    ServerProcess& AddServer(const QString& db)
    {
        m_servers.push_back(
            std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), db,
                                            m_dir.filePath(QStringLiteral("server%1.log").arg(++m_logs))));
        return *m_servers.back();
    }

    // `count` servers on `db`, started at the same time.
    bool StartServers(const QString& db, int count, const QStringList& extra = {})
    {
        const QStringList options = QStringList{QStringLiteral("--demo-groups"), kGroups} + extra;
        std::vector<ServerProcess*> started;
        for (int i = 0; i < count; ++i) {
            started.push_back(&AddServer(db));
            if (!started.back()->Launch(options))
                return false;
        }
        for (ServerProcess* server : started) {
            if (!server->WaitReady()) {
                qWarning() << server->Error();
                return false;
            }
        }
        return true;
    }

    ServerClient Client(size_t server) const { return ServerClient(m_servers[server]->Port()); }

    // A login from another client address through one server; the reply body.
    QString LoginFrom(size_t server, const QByteArray& source, const QString& name,
                      const QString& password) const
    {
        const QStringList fields = ServerClient::LoginFields(name, password, MakeRequestKey());
        const QByteArray target =
            MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("Login.asp"), fields).toLatin1();
        return QString::fromLatin1(GetFrom(m_servers[server]->Port(), source.constData(), target));
    }

    qint64 SlowHashes(size_t server) const
    {
        for (const QByteArray& line : Client(server).Raw("/control/stats").body.split('\n')) {
            if (line.startsWith("slow-hashes "))
                return line.mid(12).toLongLong();
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MIRROWBY_NEW_DB(TestStore::Kind::PostgreSQL, m_dir.path(), m_db);
    }

    void cleanup()
    {
        for (const auto& server : m_servers)
            server->Stop();
        m_servers.clear();
    }

    void cleanupTestCase() { TestStore::StopCluster(); }

    // Two servers start together on an empty database: one fills it, the other waits, and both
    // serve the same groups and accounts.
    void serversStartingTogetherFillOnce()
    {
        QVERIFY(StartServers(m_db, 2));
        QCOMPARE(TestStore::Cluster()->Query(m_db, QStringLiteral("SELECT count(*) FROM groups")), kGroups);
        const QString first =
            Client(0).GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0);
        QVERIFY(ParseGroupPage(first).total);
        const qint64 balance = GroupBalance(Client(0), kDemo, kDemoPassword);
        QCOMPARE(Client(1).GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0), first);
        QCOMPARE(GroupBalance(Client(0), kDemo, kDemoPassword),
                 balance - ParseGroupPage(first).records.size());
    }

    void chargesThroughTwoServersAddUp_data()
    {
        QTest::addColumn<bool>("killOne");
        QTest::newRow("both run") << false;
        QTest::newRow("one killed") << true;
    }

    // Four clients, two on each server, spend one group balance in pages of 10. Every group a
    // client was told of is gone from the stored balance, and nothing else is: when a server
    // is killed, a charge it committed may not have reached its client, one per client at most.
    void chargesThroughTwoServersAddUp()
    {
        QFETCH(bool, killOne);
        const QString db = NewDb();
        constexpr qint64 kStart = 1'000'000;
        constexpr int kClients = 4;
        constexpr int kRequests = 40; // per client
        constexpr int kPage = 10;
        QVERIFY(StartServers(db, 2,
                             {QStringLiteral("--account"),
                              QStringLiteral("payer:payer123:0:%1:%2:5").arg(kStart).arg(kPage)}));
        std::atomic<qint64> told{0};
        std::atomic<int> answered{0};
        std::atomic<int> unreadable{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i, client = Client(static_cast<size_t>(i % 2))] {
                for (int request = 0; request < kRequests; ++request) {
                    const QString reply =
                        client.GroupPageReply(QStringLiteral("payer"), QStringLiteral("payer123"),
                                              QStringLiteral("欢迎"), 2, 19, 0, 0);
                    const GroupPage page = ParseGroupPage(reply);
                    if (!page.total) {
                        // Only the killed server's clients may go without a reply.
                        if (!reply.isEmpty() || !killOne || i % 2 == 0)
                            ++unreadable;
                        return;
                    }
                    told += page.records.size();
                    ++answered;
                }
            });
        }
        if (killOne) {
            QTRY_VERIFY_WITH_TIMEOUT(answered.load() >= kClients * kRequests / 4, 60'000);
            m_servers[1]->Kill();
        }
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(unreadable.load(), 0);
        QVERIFY(told.load() > 0);
        const qint64 stored = GroupBalance(Client(0), QStringLiteral("payer"), QStringLiteral("payer123"));
        if (!killOne) {
            QCOMPARE(stored, kStart - told.load());
        } else {
            QVERIFY2(
                stored <= kStart - told.load() && stored >= kStart - told.load() - kClients / 2 * kPage,
                qPrintable(QStringLiteral("stored %1, start %2, told %3").arg(stored).arg(kStart).arg(told)));
        }
    }

    // A password changed through one server is the only one the other accepts at once, though
    // the other had just accepted the old one; an in-use mark set at one counts at the other.
    void resetThroughOneLoginThroughOther()
    {
        QVERIFY(StartServers(m_db, 2));
        const QString question = QStringLiteral("我的出生地是？");
        QCOMPARE(Client(0).SignUp(QStringLiteral("mover"), QStringLiteral("before1"), question,
                                  QStringLiteral("广州")),
                 QStringLiteral("OK"));
        QVERIFY(LoggedIn(Client(1).Login(QStringLiteral("mover"), QStringLiteral("before1"))));
        QCOMPARE(Client(0).ResetPassword(QStringLiteral("mover"), question, QStringLiteral("广州"),
                                         QStringLiteral("after22")),
                 QStringLiteral("OK"));
        QVERIFY(LoggedIn(Client(1).Login(QStringLiteral("mover"), QStringLiteral("after22"))));
        QCOMPARE(Client(1).Login(QStringLiteral("mover"), QStringLiteral("before1")), QStringLiteral("ERR"));
        QCOMPARE(Client(1).SignUp(QStringLiteral("mover"), QStringLiteral("other12"), question,
                                  QStringLiteral("北京")),
                 QStringLiteral("ERR"));
        QCOMPARE(Client(0).Raw("/control/account?name=mover&in_use=1").status, 200);
        QCOMPARE(Client(1).Login(QStringLiteral("mover"), QStringLiteral("after22")),
                 QStringLiteral("LOGINERR"));
        QCOMPARE(Client(1).Raw("/control/account?name=mover&in_use=0").status, 200);
        QVERIFY(LoggedIn(Client(0).Login(QStringLiteral("mover"), QStringLiteral("after22"))));
    }

    // Wrong passwords spread over two servers lock the name after as many as on one.
    void guessesCountOverServers()
    {
        struct Case
        {
            const char* name;
            int servers;
            int wrong;
            bool locked;
        };
        const Case cases[] = {
            {"guess1", 1, 3, false}, {"guess2", 1, 4, true}, {"guess3", 2, 3, false}, {"guess4", 2, 4, true}};
        QStringList options = {QStringLiteral("--guess-limits"), QStringLiteral("4:1000:1000")};
        for (const Case& c : cases)
            options << QStringLiteral("--account")
                    << QLatin1StringView(c.name) + QStringLiteral(":right123:10:10:10:5");
        QVERIFY(StartServers(m_db, 2, options));
        for (const Case& c : cases) {
            const QString name = QLatin1StringView(c.name);
            for (int i = 0; i < c.wrong; ++i)
                QCOMPARE(Client(static_cast<size_t>(i % c.servers)).Login(name, QStringLiteral("wrong123")),
                         QStringLiteral("ERR"));
            for (size_t server = 0; server < 2; ++server)
                QVERIFY2(LoggedIn(Client(server).Login(name, QStringLiteral("right123"))) != c.locked,
                         c.name);
        }
    }

    // Strangers spread over both servers lock the name over all addresses for every new
    // address, at either server; the address where the owner passed at one server is known at
    // the other.
    void knownOwnerOverServers()
    {
        const QString db = NewDb();
        QVERIFY(StartServers(db, 2));
        QVERIFY(LoggedIn(Client(0).Login(kDemo, kDemoPassword)));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(LoginFrom(static_cast<size_t>(i % 2), "127.0.2." + QByteArray::number(i + 1), kDemo,
                               QStringLiteral("wrong1")),
                     QStringLiteral("ERR"));
        for (size_t server = 0; server < 2; ++server) {
            QCOMPARE(LoginFrom(server, "127.0.3.1", kDemo, kDemoPassword), QStringLiteral("ERR"));
            QVERIFY(LoggedIn(Client(server).Login(kDemo, kDemoPassword)));
        }
    }

    // Sixty distinct wrong guesses from one address at once, half through each server: five checks in
    // all, as the limit says.
    void guessesAtOnceOverServersStopAtTheLimit()
    {
        const QString db = NewDb();
        QVERIFY(StartServers(db, 2, {QStringLiteral("--guess-limits"), QStringLiteral("5:1000:1000")}));
        const qint64 before = SlowHashes(0) + SlowHashes(1);
        std::vector<std::thread> clients;
        std::atomic<int> refused{0};
        for (int i = 0; i < 60; ++i)
            clients.emplace_back([&, i] {
                if (LoginFrom(static_cast<size_t>(i % 2), "127.0.4.1", kDemo,
                              QStringLiteral("wrong%1").arg(i)) == u"ERR")
                    ++refused;
            });
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(refused.load(), 60);
        QCOMPARE(SlowHashes(0) + SlowHashes(1) - before, qint64{5});
    }

    // A database that a newer server has set up is refused, with a message that says so.
    void newerSchemaRefused()
    {
        const QString db = NewDb();
        QVERIFY(StartServers(db, 1));
        QVERIFY(LoggedIn(Client(0).Login(kDemo, kDemoPassword)));
        QCOMPARE(m_servers[0]->Stop(), 0);
        QVERIFY(!TestStore::Cluster()
                     ->Query(db, QStringLiteral("UPDATE meta SET value = '2' WHERE key = 'schema'"))
                     .isNull());
        ServerProcess& refused = AddServer(db);
        QVERIFY(!refused.Start());
        QFile log(m_dir.filePath(QStringLiteral("server%1.log").arg(m_logs)));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("schema version 2"), text.constData());
    }

    // While its database is down, a server answers every page with the page's status reply and
    // logs why; once the database is back, the same server serves again.
    void databaseGoneAndBack()
    {
        PostgresCluster cluster;
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        const QString db = cluster.NewDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(cluster.Error()));
        QVERIFY(StartServers(db, 1));
        QVERIFY(LoggedIn(Client(0).Login(kDemo, kDemoPassword)));
        cluster.Stop();
        QCOMPARE(Client(0).Login(kDemo, kDemoPassword), QStringLiteral("ERR"));
        QCOMPARE(Client(0).GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0),
                 QStringLiteral("err-1"));
        QVERIFY(m_servers[0]->IsRunning());
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        QVERIFY(LoggedIn(Client(0).Login(kDemo, kDemoPassword)));
        QCOMPARE(m_servers[0]->Stop(), 0);
        QFile log(m_dir.filePath(QStringLiteral("server%1.log").arg(m_logs)));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("database"));
    }

    void commitAnswerLost_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("committed, answer lost") << static_cast<int>(CommitCutter::Cut::AfterCommit);
        QTest::newRow("cut before the commit") << static_cast<int>(CommitCutter::Cut::BeforeCommit);
    }

    // Each charge's connection is cut at its COMMIT, and the server asks the database what became
    // of it: committed, the members go out; not committed, "err-1" and nothing is taken.
    void commitAnswerLost()
    {
        QFETCH(int, cut);
        const QString db = NewDb();
        const int port = TestStore::Cluster()->Port();
        CommitCutter cutter(port);
        QVERIFY(cutter.Port() != 0);
        QString relayed = db;
        relayed.replace(QStringLiteral(":%1/").arg(port), QStringLiteral(":%1/").arg(cutter.Port()));
        QVERIFY(
            StartServers(relayed, 1,
                         {QStringLiteral("--account"),
                          QStringLiteral("%1:%2:%3:0:10:5").arg(kPayer, kPayerPassword).arg(kPayerMembers)}));
        const ServerClient client = Client(0);
        const GroupPage page =
            ParseGroupPage(client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0));
        QVERIFY(!page.records.isEmpty());

        constexpr int kCharges = 5;
        cutter.Arm(static_cast<CommitCutter::Cut>(cut));
        qint64 handedOut = 0;
        for (int i = 0; i < kCharges; ++i) {
            const QString reply = client.MemberReply(kPayer, kPayerPassword, {page.records[i].number});
            if (cut == static_cast<int>(CommitCutter::Cut::AfterCommit))
                QVERIFY2(MembersIn(reply) > 0, qPrintable(reply));
            else
                QCOMPARE(reply, QStringLiteral("err-1"));
            handedOut += MembersIn(reply);
        }
        cutter.Arm(CommitCutter::Cut::None);
        QCOMPARE(cutter.Cuts(), kCharges);
        const QString stored = TestStore::Cluster()->Query(
            db, QStringLiteral("SELECT member_balance FROM accounts WHERE name = '%1'").arg(kPayer));
        QCOMPARE(kPayerMembers - stored.toLongLong(), handedOut);
        QVERIFY(MembersIn(client.MemberReply(kPayer, kPayerPassword, {page.records[0].number})) > 0);
    }

    // A charge is cut before its commit, and the database crashes and starts again before the
    // server can ask about it: the restarted database gives the lost transaction's id to another
    // one, which commits. The charge is still found not committed: "err-1", nothing taken.
    void lostTransactionIdGivenOutAgain()
    {
        PostgresCluster cluster;
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        const QString db = cluster.NewDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(cluster.Error()));
        // The log of the open transaction stays in memory until the crash: nothing else commits,
        // and the log writer waits long.
        QVERIFY(!cluster.Query(db, QStringLiteral("ALTER SYSTEM SET wal_writer_delay = '10s'")).isNull());
        QVERIFY(!cluster.Query(db, QStringLiteral("SELECT pg_reload_conf()")).isNull());
        CommitCutter cutter(cluster.Port());
        QVERIFY(cutter.Port() != 0);
        QString relayed = db;
        relayed.replace(QStringLiteral(":%1/").arg(cluster.Port()),
                        QStringLiteral(":%1/").arg(cutter.Port()));
        QVERIFY(
            StartServers(relayed, 1,
                         {QStringLiteral("--account"),
                          QStringLiteral("%1:%2:%3:0:10:5").arg(kPayer, kPayerPassword).arg(kPayerMembers)}));
        const GroupPage page = ParseGroupPage(
            Client(0).GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0));
        QVERIFY(!page.records.isEmpty());
        cutter.Arm(CommitCutter::Cut::BeforeCommit);
        cutter.Hold(true);
        QString reply;
        std::thread charge(
            [&] { reply = Client(0).MemberReply(kPayer, kPayerPassword, {page.records[0].number}); });
        const auto joined = qScopeGuard([&] {
            cutter.Hold(false);
            if (charge.joinable())
                charge.join();
        });
        QTRY_COMPARE_WITH_TIMEOUT(cutter.Cuts(), 1, 30'000);
        // The charge's transaction id, as its rows gave it.
        const qint64 lost = cutter.LastCutValue();
        QVERIFY(lost > 0);
        cluster.Stop();
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        // The restarted database gives out again the ids after the last that reached its log, the
        // charge's among them: committed transactions take them up to and with the charge's.
        qint64 next = cluster.Query(db, QStringLiteral("SELECT txid_current()")).toLongLong();
        QVERIFY2(next <= lost, qPrintable(QStringLiteral("%1 after %2").arg(next).arg(lost)));
        while (next < lost)
            next = cluster.Query(db, QStringLiteral("SELECT txid_current()")).toLongLong();
        cutter.Hold(false);
        charge.join();
        QCOMPARE(reply, QStringLiteral("err-1"));
        const QString stored = cluster.Query(
            db, QStringLiteral("SELECT member_balance FROM accounts WHERE name = '%1'").arg(kPayer));
        QCOMPARE(stored.toLongLong(), kPayerMembers);
        QCOMPARE(m_servers[0]->Stop(), 0);
    }

    // Clients charge while the database is stopped at once (no shutdown: its sessions are cut,
    // commits under way among them) and started again: every member handed out is taken from the
    // balance, and nothing else is.
    void databaseCrashUnderCharges()
    {
        PostgresCluster cluster;
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        const QString db = cluster.NewDatabase();
        QVERIFY2(!db.isEmpty(), qPrintable(cluster.Error()));
        QVERIFY(
            StartServers(db, 1,
                         {QStringLiteral("--account"),
                          QStringLiteral("%1:%2:%3:0:10:5").arg(kPayer, kPayerPassword).arg(kPayerMembers)}));
        const GroupPage page = ParseGroupPage(
            Client(0).GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 19, 0, 0));
        QVERIFY(page.records.size() >= 8);

        constexpr int kClients = 8;
        constexpr int kMaxRequests = 5000; // per client
        constexpr int kServedBefore = 200; // in all, before the crash and again after it
        std::atomic<bool> stop{false};
        std::atomic<qint64> handedOut{0};
        std::atomic<int> served{0};
        std::atomic<int> refused{0};
        std::atomic<int> unexpected{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, client = Client(0), group = page.records[i].number] {
                for (int request = 0; request < kMaxRequests && !stop; ++request) {
                    const QString reply = client.MemberReply(kPayer, kPayerPassword, {group});
                    if (const qsizetype members = MembersIn(reply); members > 0) {
                        handedOut += members;
                        ++served;
                    } else if (reply == u"err-1") {
                        ++refused;
                    } else {
                        ++unexpected;
                    }
                }
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(served.load() >= kServedBefore, 60'000);
        cluster.Stop();
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        const int restarted = served.load();
        QTRY_VERIFY_WITH_TIMEOUT(served.load() >= restarted + kServedBefore, 60'000);
        stop = true;
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(unexpected.load(), 0);
        const QString stored = cluster.Query(
            db, QStringLiteral("SELECT member_balance FROM accounts WHERE name = '%1'").arg(kPayer));
        QVERIFY2(!stored.isNull(), qPrintable(cluster.Error()));
        QCOMPARE(kPayerMembers - stored.toLongLong(), handedOut.load());
        QCOMPARE(m_servers[0]->Stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerSharedStore)
#include "ServerSharedStoreTest.moc"
