#pragma once

// dovetrail-server on a new data file of one of its stores, spoken to over real HTTP on loopback
// as the program speaks to it.

#include "tests/support/EachStore.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline const QString kDemo = QStringLiteral("demo");
inline const QString kDemoPassword = QStringLiteral("demo123");
// Limits of every account signed up in these tests: members, groups, page size, batch size.
inline const QString kSignUpLimits = QStringLiteral("600:25:10:3");
// The server's guessing limits, but for more sign-ups than one address gets in a day.
inline const QString kGuessLimits = QStringLiteral("5:30:100");
inline const QString kQuestion = QStringLiteral("我的出生地是？");

struct Balances
{
    qint64 members = -1;
    qint64 groups = -1;
    bool operator==(const Balances&) const = default;
};

// Each test file's class: starts the server in initTestCase and stops it in cleanupTestCase.
class ServerFixture : public QObject
{
    Q_OBJECT

public:
    explicit ServerFixture(TestStore::Kind store) : m_store(store) {}

protected:
    const TestStore::Kind m_store;
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    QString LogFile() const { return m_dir.filePath(QStringLiteral("server.log")); }

    bool StartServer(const QStringList& extra = {})
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), m_db, LogFile());
        if (!m_server->Start(QStringList{QStringLiteral("--signup-limits"), kSignUpLimits,
                                         QStringLiteral("--guess-limits"), kGuessLimits} +
                             extra)) {
            qWarning() << m_server->Error();
            return false;
        }
        m_client = ServerClient(m_server->Port());
        return true;
    }

    Balances BalancesOf(const QString& name, const QString& password) const
    {
        const QStringList fields = SplitReplyFields(m_client.Login(name, password), u',');
        if (fields.size() != 6)
            return {};
        return {fields[2].toLongLong(), fields[3].toLongLong()};
    }

    // A fresh account with the sign-up limits.
    bool NewAccount(const QString& name, const QString& password = QStringLiteral("secret1"))
    {
        return m_client.SignUp(name, password, kQuestion, QStringLiteral("北京")) == QStringLiteral("OK");
    }

    QStringList SomeGroups(int count)
    {
        const GroupPage page =
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 9, 0, 0));
        QStringList numbers;
        for (int i = 0; i < count && i < page.records.size(); ++i)
            numbers.append(page.records[i].number);
        return numbers;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MIRROWBY_NEW_DB(m_store, m_dir.path(), m_db);
        QVERIFY(StartServer());
    }
    void cleanupTestCase()
    {
        if (m_server)
            m_server->Stop();
    }
};
