// dovetrail-server's stored balances over real HTTP on loopback: a charge that was answered
// survives a crash of the server, and charges of one account from many connections at once
// add up to its balance exactly; on each of its stores. Charges that an older server left in
// log files beside an SQLite data file are added once.

#include "tests/support/EachStore.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <zlib.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kName = QStringLiteral("ledger");
const QString kPassword = QStringLiteral("ledger123");

// A charge as older servers logged it: payload length (4 bytes), payload (kind: 0 members,
// 1 groups; amount, 8 bytes; the name in UTF-8), CRC-32 of the payload (4 bytes); little-endian.
QByteArray LoggedCharge(bool members, qint64 amount, const QString& name)
{
    const auto little = [](quint64 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        return out;
    };
    const QByteArray payload =
        QByteArray(1, members ? '\0' : '\1') + little(static_cast<quint64>(amount), 8) + name.toUtf8();
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(payload.constData()), static_cast<uInt>(payload.size()));
    return little(static_cast<quint64>(payload.size()), 4) + payload + little(crc, 4);
}

bool ExecSql(const QString& file, const char* sql)
{
    sqlite3* db = nullptr;
    const bool done = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                      sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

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

    // Log files of charges that older servers kept beside an SQLite data file.
    QStringList OldLogFiles() const
    {
        return QDir(m_dir.path())
            .entryList({QFileInfo(m_db).fileName() + QStringLiteral("-charges-*")}, QDir::Files);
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
        QVERIFY(OldLogFiles().isEmpty());
        QVERIFY(StartServer());
        QCOMPARE(Balances().second, 0);
    }

    // A data file that a server of the former kind left after a crash: two log files beside it,
    // and in the file how far the first was added already. The rest of each is added at start,
    // once (a part of a record at the end is no charge), and the files and their table go.
    void chargesLoggedByOlderServersAreAddedOnce()
    {
        if (m_store != TestStore::Kind::SQLite)
            QSKIP("only SQLite data files had charge logs");
        QVERIFY(StartServer({QStringLiteral("--account"),
                             kName + QStringLiteral(":") + kPassword + QStringLiteral(":100000:1000:10:5")}));
        QCOMPARE(Balances(), std::make_pair(qint64{100000}, qint64{1000}));
        QCOMPARE(m_server->Stop(), 0);
        const QByteArray added = LoggedCharge(true, 400, kName);
        QByteArray first = added + LoggedCharge(true, 50, kName) + LoggedCharge(false, 7, kName);
        first += LoggedCharge(true, 900, kName).left(10);
        first += QByteArray(256 * 1024 - first.size(), '\0'); // made at full size, as they were
        const QByteArray second =
            LoggedCharge(false, 3, kName) + LoggedCharge(true, 1, QStringLiteral("nobody"));
        for (const auto& [name, bytes] : {std::pair{QStringLiteral("4242-1765000000000-0"), first},
                                          std::pair{QStringLiteral("4242-1765000000000-1"), second}}) {
            QFile file(m_db + QStringLiteral("-charges-") + name);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        QVERIFY(ExecSql(m_db, "CREATE TABLE charge_logs (file TEXT PRIMARY KEY, added INTEGER NOT NULL)"));
        const QByteArray row = "INSERT INTO charge_logs VALUES ('" + QFileInfo(m_db).fileName().toUtf8() +
                               "-charges-4242-1765000000000-0', " + QByteArray::number(added.size()) + ")";
        QVERIFY(ExecSql(m_db, row.constData()));

        QVERIFY(StartServer());
        QCOMPARE(Balances(), std::make_pair(qint64{100000 - 50}, qint64{1000 - 7 - 3}));
        QVERIFY(OldLogFiles().isEmpty());
        QCOMPARE(m_server->Stop(), 0);
        QVERIFY(!ExecSql(m_db, "SELECT 1 FROM charge_logs"));
        QVERIFY(StartServer());
        QCOMPARE(Balances(), std::make_pair(qint64{100000 - 50}, qint64{1000 - 7 - 3}));
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServerStorage)
#include "ServerStorageTest.moc"
