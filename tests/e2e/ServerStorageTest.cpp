// dovetrail-server's stored balances over real HTTP on loopback: a charge that was answered
// survives a crash of the server, and charges of one account from many connections at once
// add up to its balance exactly; on each of its stores.

#include "tests/support/EachStore.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kName = QStringLiteral("ledger");
const QString kPassword = QStringLiteral("ledger123");

} // namespace

class TestServerStorage : public QObject
{
    Q_OBJECT

public:
    explicit TestServerStorage(TestStore::Kind store) : m_store(store) {}

private:
    const TestStore::Kind m_store;
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    bool StartServer(const QStringList& extra = {})
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), m_db,
                                                   m_dir.filePath(QStringLiteral("server.log")));
        if (!m_server->Start(QStringList{QStringLiteral("--demo-groups"), QStringLiteral("2000")} + extra)) {
            qWarning() << m_server->Error();
            return false;
        }
        m_client = ServerClient(m_server->Port());
        return true;
    }

    // Member and group balance from the login reply; -1 when the login failed.
    std::pair<qint64, qint64> Balances() const
    {
        const QStringList fields = SplitReplyFields(m_client.Login(kName, kPassword), u',');
        if (fields.size() != 6)
            return {-1, -1};
        return {fields[2].toLongLong(), fields[3].toLongLong()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MIRROWBY_NEW_DB(m_store, m_dir.path(), m_db);
    }

    void cleanup()
    {
        if (m_server)
            m_server->Stop();
    }

    // Each round charges, kills the server with SIGKILL as soon as the reply is in, and finds
    // the charge after a restart. In the second round the server stays idle for a while between
    // the two charges (time for background work on the file): after the restart, no charge
    // counts twice.
    void chargeSurvivesKill()
    {
        QVERIFY(StartServer({QStringLiteral("--account"),
                             kName + QStringLiteral(":") + kPassword + QStringLiteral(":100000:1000:10:5")}));
        auto [members, groups] = Balances();
        QCOMPARE(groups, 1000);
        for (int round = 0; round < 2; ++round) {
            const GroupPage page = ParseGroupPage(
                m_client.GroupPageReply(kName, kPassword, QStringLiteral("欢迎"), 2, 19, 0, 0));
            QCOMPARE(page.records.size(), 10);
            groups -= 10;
            if (round == 1)
                QTest::qWait(2500);
            const auto batch =
                ParseMemberBatch(m_client.MemberReply(kName, kPassword, {page.records[0].number}));
            QVERIFY(batch && !batch->isEmpty());
            members -= batch->size();
            m_server->Kill();
            QVERIFY(StartServer());
            QCOMPARE(Balances(), std::make_pair(members, groups));
        }
        QCOMPARE(m_server->Stop(), 0);
        QVERIFY(StartServer());
        QCOMPARE(Balances(), std::make_pair(members, groups));
    }

    // Eight connections spend one balance of 95 groups in pages of 10: 95 groups arrive in all,
    // and every request after that gets "on".
    void concurrentChargesAddUp()
    {
        QVERIFY(StartServer({QStringLiteral("--account"),
                             kName + QStringLiteral(":") + kPassword + QStringLiteral(":0:95:10:5")}));
        std::atomic<int> received{0};
        std::atomic<int> unreadable{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 8; ++i) {
            clients.emplace_back([this, &received, &unreadable] {
                for (;;) {
                    const QString reply =
                        m_client.GroupPageReply(kName, kPassword, QStringLiteral("欢迎"), 2, 19, 0, 0);
                    if (reply == QStringLiteral("on"))
                        return;
                    const GroupPage page = ParseGroupPage(reply);
                    if (!page.total) {
                        ++unreadable;
                        return;
                    }
                    received += static_cast<int>(page.records.size());
                }
            });
        }
        for (std::thread& client : clients)
            client.join();
        QCOMPARE(unreadable.load(), 0);
        QCOMPARE(received.load(), 95);
        QCOMPARE(Balances().second, 0);
        QCOMPARE(m_server->Stop(), 0);
        QVERIFY(StartServer());
        QCOMPARE(Balances().second, 0);
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServerStorage)
#include "ServerStorageTest.moc"
