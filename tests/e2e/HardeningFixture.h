#pragma once

// dovetrail-server's defences, spoken to over real HTTP on loopback from several client
// addresses: each test starts a fresh server on a fresh store of the run's kind.

#include "tests/support/EachStore.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline const QString kDemo = QStringLiteral("demo");
inline const QString kDemoPassword = QStringLiteral("demo123");
inline const QString kQuestion = QStringLiteral("我的生日是？");
inline const QString kAnswer = QStringLiteral("19900101");
// Limits that tests which do not test them never reach.
inline const QString kNoLimits = QStringLiteral("1000:1000:1000");

inline bool LoggedIn(const QString& reply)
{
    return SplitReplyFields(reply, u',').size() == 6;
}

class HardeningFixture : public QObject
{
    Q_OBJECT

public:
    explicit HardeningFixture(TestStore::Kind store) : m_store(store) {}

protected:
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
        return ::GetFrom(m_server->Port(), source,
                         MakeRequestUrl(QStringLiteral("/dovetrail/"), page, fields).toLatin1());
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

protected slots:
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
};
