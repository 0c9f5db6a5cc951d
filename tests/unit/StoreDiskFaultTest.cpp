// The SQLite store and the charging pages over a disk that fails a write or a flush of the data
// file's log: the page answers its status word and hands out nothing, and the balance is as it
// was, in the running server and in the files a crash or a clean stop leaves behind. Every charge
// is flushed before its reply, one flush for the charges that come together. The store
// runs in this process, so the failing disk is a VFS of the test's own and the server carries no
// hook for it.

#include "tests/support/FailingDisk.h"

#include "server/CategoryTable.h"
#include "server/DemoData.h"
#include "server/accounts/AccountPolicy.h"
#include "server/pages/GroupIndex.h"
#include "server/pages/RequestFields.h"
#include "server/pages/ServicePages.h"
#include "server/store/SqliteStore.h"
#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kName = QStringLiteral("payer");
const QString kPassword = QStringLiteral("payer123");
constexpr qint64 kBalance = 100'000;

CategoryTable Categories()
{
    QFile file(QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini"));
    return CategoryTable::FromIniText(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

// A server's store and pages over the data file at `path`, put together as dovetrail-server does.
class Server
{
public:
    explicit Server(const QString& path) : m_store(path), m_accounts(m_store, GuessPolicy())
    {
        ServiceConfig config;
        config.seed = m_store.Prepare(Categories(), {50, 7}, {});
        m_accounts.Put(kName, Md5Hex(kPassword), {kBalance, kBalance, 10, 5});
        m_groups.Load(m_store);
        m_store.ForEachGroup([this](const StoredGroup& group) {
            if (m_group == 0)
                m_group = group.number;
        });
        m_pages = std::make_unique<ServicePages>(m_store, m_accounts, m_groups, config);
    }

    // The body of a page's reply to the payer, asked as the program asks: a member batch of one
    // group, or the first group page of everything.
    QByteArray Ask(const QString& page) const
    {
        const QString key = MakeRequestKey();
        QStringList fields = {EncipherField(kName, key), Md5Hex(kPassword)};
        if (page == u"getqq.asp")
            fields << key << QString::number(m_group);
        else
            fields << EscapeTypedField(QStringLiteral("欢迎")) << QStringLiteral("0") << QStringLiteral("0")
                   << QStringLiteral("0") << key << QStringLiteral("0");
        const QString url = MakeRequestUrl(QStringLiteral("http://127.0.0.1/dovetrail/"), page, fields);
        const RequestFields request =
            RequestFields::FromQueryValue(*RawQueryValue(url.toStdString(), QByteArrayLiteral("str")));
        const QString address = QStringLiteral("127.0.0.1");
        // A store that fails under a page is answered as the server's dispatch answers it.
        try {
            const PageReply reply = page == u"getqq.asp" ? m_pages->MemberBatch(request, address)
                                                         : m_pages->GroupPage(request, address);
            WaitStored(reply);
            return reply.body;
        } catch (const DatabaseError& error) {
            return ServicePages::StoreFailed(page, error).body;
        }
    }

    SqliteStore& Store() { return m_store; }

private:
    SqliteStore m_store;
    AccountPolicy m_accounts;
    GroupIndex m_groups;
    qint64 m_group = 0;
    std::unique_ptr<ServicePages> m_pages;
};

// The balance that the page charges, as a store opened on the data file at `path` reads it.
qint64 StoredBalance(const QString& path, const QString& page)
{
    SqliteStore store(path);
    const std::optional<AccountRow> row = store.ReadAccount(kName);
    if (!row)
        return -1;
    const AccountLimits& limits = row->account.limits;
    return page == u"getqq.asp" ? limits.memberBalance : limits.groupBalance;
}

// What a process killed now leaves of the data file: the file and its log as the system holds
// them, without the shared index that only lives while a process has the file open.
QString CrashCopy(const QString& path, const QString& folder)
{
    QDir().mkpath(folder);
    const QString copy = folder + QStringLiteral("/data.sqlite");
    for (const char* suffix : {"", "-wal"}) {
        const QString from = path + QLatin1StringView(suffix);
        if (QFile::exists(from))
            QFile::copy(from, copy + QLatin1StringView(suffix));
    }
    return copy;
}

} // namespace

class TestStoreDiskFault : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FailingDisk::Install(); }
    void cleanup() { FailingDisk::Clear(); }

    void failedCommitChargesNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("operation");
        for (const char* page : {"getqq.asp", "getqun.asp"}) {
            QTest::addRow("%s, write fails", page)
                << QString::fromLatin1(page) << static_cast<int>(FailingDisk::Operation::Write);
            QTest::addRow("%s, flush fails", page)
                << QString::fromLatin1(page) << static_cast<int>(FailingDisk::Operation::Sync);
        }
    }

    // A charge whose commit does not reach the disk gets "err-1" and nothing else; the balance
    // is the one before it in the server, after a crash and after a clean stop, and the next
    // request is served and charged as usual.
    void failedCommitChargesNothing()
    {
        QFETCH(QString, page);
        QFETCH(int, operation);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("data.sqlite"));
        qint64 before = 0;
        qint64 served = 0;
        {
            const Server server(path);
            QVERIFY(server.Ask(page) != "err-1");
            before = StoredBalance(path, page);
            QVERIFY(before < kBalance);

            // Every charge is flushed to the disk before its reply: one flush of the log each.
            const int syncs = FailingDisk::Seen(FailingDisk::Operation::Sync);
            const QByteArray paid = server.Ask(page);
            QCOMPARE(FailingDisk::Seen(FailingDisk::Operation::Sync), syncs + 1);
            before = StoredBalance(path, page);

            FailingDisk::Fail(static_cast<FailingDisk::Operation>(operation), 1);
            QCOMPARE(server.Ask(page), QByteArray("err-1"));
            FailingDisk::Clear();
            QCOMPARE(StoredBalance(CrashCopy(path, dir.filePath(QStringLiteral("crash"))), page), before);
            QCOMPARE(StoredBalance(path, page), before);

            QCOMPARE(server.Ask(page), paid);
            served = before - StoredBalance(path, page);
            QVERIFY(served > 0);
        }
        QCOMPARE(StoredBalance(path, page), before - served);
    }

    // Charges that come while the log is being flushed wait for it and then share one commit
    // and one flush, however many they are.
    void oneFlushPerGroup()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Server server(dir.filePath(QStringLiteral("data.sqlite")));
        SqliteStore& store = server.Store();
        const auto balance = [&store] {
            return store.ReadAccount(kName)->account.limits.memberBalance;
        };
        const qint64 before = balance();
        constexpr int kWaiting = 16;

        FailingDisk::HoldFlushes(true);
        std::vector<std::thread> charges;
        const auto release = [&charges] {
            FailingDisk::HoldFlushes(false);
            for (std::thread& thread : charges) {
                if (thread.joinable())
                    thread.join();
            }
        };
        const auto released = qScopeGuard(release);
        const auto charge = [&store] {
            store.Take(kName, BalanceKind::Members, 1);
        };
        charges.emplace_back(charge);
        QTRY_COMPARE(FailingDisk::Held(), 1);
        const int syncs = FailingDisk::Seen(FailingDisk::Operation::Sync);
        for (int i = 0; i < kWaiting; ++i)
            charges.emplace_back(charge);
        // Each charge is taken from the balance in memory before it is queued for the file.
        QTRY_COMPARE(balance(), before - 1 - kWaiting);
        release();
        // One flush for all of them; a charge still on its way to the queue when the first flush
        // ended may have made a group of its own.
        QVERIFY2(FailingDisk::Seen(FailingDisk::Operation::Sync) - syncs <= kWaiting / 4,
                 qPrintable(QString::number(FailingDisk::Seen(FailingDisk::Operation::Sync) - syncs)));
    }

    // While the disk fails every flush, every charge fails and none is stored; once it works
    // again, the same server charges again, and a crash then finds that charge alone.
    void diskFailingForAWhile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("data.sqlite"));
        const QString page = QStringLiteral("getqq.asp");
        const Server server(path);
        const qint64 before = StoredBalance(path, page);
        FailingDisk::Fail(FailingDisk::Operation::Sync, -1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(server.Ask(page), QByteArray("err-1"));
        QCOMPARE(StoredBalance(path, page), before);
        FailingDisk::Clear();
        const QByteArray paid = server.Ask(page);
        QVERIFY(paid != "err-1");
        const qint64 after = StoredBalance(path, page);
        QVERIFY(after < before);
        QCOMPARE(StoredBalance(CrashCopy(path, dir.filePath(QStringLiteral("crash"))), page), after);
    }
};

QTEST_GUILESS_MAIN(TestStoreDiskFault)
#include "StoreDiskFaultTest.moc"
