// What every store promises, run in this process over each of them (a SQLite file, a database
// of a throw-away PostgreSQL cluster): the rows of accounts, balances, counts and known
// addresses go in and come back as written, and a change is one step at any concurrency.

#include "server/CategoryTable.h"
#include "server/DemoData.h"
#include "server/store/OpenStore.h"
#include "tests/support/EachStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QString kAddress = QStringLiteral("127.0.0.7");

AccountRow Row(const QString& name, const QString& question = QString(), qint64 members = 100)
{
    AccountRow row;
    row.account.name = name;
    row.account.limits = {members, 50, 20, 5};
    row.salt = QByteArray(16, 's');
    row.digestHash = QByteArray(32, 'd');
    row.question = question;
    row.answerHash = QByteArray(32, 'a');
    return row;
}

bool SameRow(const std::optional<AccountRow>& a, const AccountRow& b)
{
    return a && a->account.name == b.account.name && a->salt == b.salt && a->digestHash == b.digestHash &&
           a->question == b.question && a->answerHash == b.answerHash &&
           a->account.limits.memberBalance == b.account.limits.memberBalance &&
           a->account.limits.groupBalance == b.account.limits.groupBalance &&
           a->account.limits.pageSize == b.account.limits.pageSize &&
           a->account.limits.batchSize == b.account.limits.batchSize && a->account.inUse == b.account.inUse;
}

// Sets one count to `count` (0: removes it).
void SetCount(Store& store, const CountKey& key, int count)
{
    store.ChangeCounts({key}, [count](StoreTime now, std::vector<CountRow>& rows) {
        rows[0] = count == 0 ? CountRow() : CountRow{count, now, StoreTime{}};
        return true;
    });
}

} // namespace

class TestStoreContract : public QObject
{
    Q_OBJECT

public:
    explicit TestStoreContract(TestStore::Kind kind) : m_kind(kind) {}

private:
    const TestStore::Kind m_kind;
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString db;
        MIRROWBY_NEW_DB(m_kind, m_dir.path(), db);
        m_store = OpenStore(db, 8);
        QFile file(QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const CategoryTable categories = CategoryTable::FromIniText(file.readAll());
        QCOMPARE(m_store->Prepare(categories, {300, 7}, {Row(QStringLiteral("demo"))}), quint64{7});
        // A second start finds the store filled, with the first one's seed and accounts.
        QCOMPARE(m_store->Prepare(categories, {300, 8}, {Row(QStringLiteral("late"))}), quint64{7});
        QVERIFY(m_store->ReadAccount(QStringLiteral("demo")));
        QVERIFY(!m_store->ReadAccount(QStringLiteral("late")));
        int groups = 0;
        m_store->ForEachGroup([&groups](const StoredGroup&) { ++groups; });
        QCOMPARE(groups, 300);
    }

    void cleanupTestCase() { m_store.reset(); }

    // An account comes back as inserted; a taken name changes nothing; a put replaces the
    // password and limits but keeps the question; a digest is set only against the salt read.
    void accountRows()
    {
        const AccountRow first = Row(QStringLiteral("rows"), QStringLiteral("问题"));
        QVERIFY(!m_store->ReadAccount(first.account.name));
        QVERIFY(m_store->InsertAccount(first));
        QVERIFY(SameRow(m_store->ReadAccount(first.account.name), first));
        AccountRow other = Row(first.account.name, QStringLiteral("别的"), 5);
        other.salt = QByteArray(16, 't');
        QVERIFY(!m_store->InsertAccount(other));
        QVERIFY(SameRow(m_store->ReadAccount(first.account.name), first));

        QVERIFY(m_store->SetInUse(first.account.name, true));
        other.digestHash = QByteArray(32, 'e');
        m_store->PutAccount(other);
        AccountRow put = first;
        put.salt = other.salt;
        put.digestHash = other.digestHash;
        put.account.limits = other.account.limits;
        put.account.inUse = true;
        QVERIFY(SameRow(m_store->ReadAccount(first.account.name), put));

        QVERIFY(!m_store->SetDigest(first.account.name, first.salt, QByteArray(32, 'f')));
        QVERIFY(m_store->SetDigest(first.account.name, other.salt, QByteArray(32, 'f')));
        QCOMPARE(m_store->ReadAccount(first.account.name)->digestHash, QByteArray(32, 'f'));
        QVERIFY(!m_store->SetDigest(QStringLiteral("nobody"), other.salt, QByteArray(32, 'f')));
        QVERIFY(!m_store->SetInUse(QStringLiteral("nobody"), true));

        m_store->PutAccount(Row(QStringLiteral("putnew")));
        QVERIFY(SameRow(m_store->ReadAccount(QStringLiteral("putnew")), Row(QStringLiteral("putnew"))));
    }

    void takes_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<qint64>("wanted");
        QTest::addColumn<qint64>("taken");
        QTest::newRow("part of it") << qint64{10} << qint64{3} << qint64{3};
        QTest::newRow("more than there is") << qint64{10} << qint64{15} << qint64{10};
        QTest::newRow("none left") << qint64{0} << qint64{5} << qint64{0};
        QTest::newRow("nothing wanted") << qint64{10} << qint64{0} << qint64{0};
    }

    // Never below 0; what is taken is what is gone.
    void takes()
    {
        QFETCH(qint64, balance);
        QFETCH(qint64, wanted);
        QFETCH(qint64, taken);
        const QString name =
            QStringLiteral("take%1").arg(QString::fromLatin1(QTest::currentDataTag())).remove(u' ');
        m_store->PutAccount(Row(name, QString(), balance));
        QCOMPARE(m_store->Take(name, BalanceKind::Members, wanted), taken);
        QCOMPARE(m_store->ReadAccount(name)->account.limits.memberBalance, balance - taken);
        QCOMPARE(m_store->ReadAccount(name)->account.limits.groupBalance, qint64{50});
        QCOMPARE(m_store->Take(QStringLiteral("nobody"), BalanceKind::Members, wanted), qint64{0});
    }

    // Charges at once from many threads take the balance exactly.
    void concurrentTakesAddUp()
    {
        const QString name = QStringLiteral("spender");
        m_store->PutAccount(Row(name, QString(), 150));
        std::atomic<qint64> taken{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 25; ++i)
                    taken += m_store->Take(name, BalanceKind::Members, 1);
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(taken.load(), qint64{150});
        QCOMPARE(m_store->ReadAccount(name)->account.limits.memberBalance, qint64{0});
    }

    // A check's look finds each count under its own kind and key, and no other: the name's
    // over all addresses, the address's, and the name's from the address.
    void lookFindsEachCountUnderItsKey()
    {
        const QString name = QStringLiteral("looked");
        m_store->PutAccount(Row(name));
        SetCount(*m_store, {CountKind::Name, name}, 3);
        SetCount(*m_store, {CountKind::Address, kAddress}, 5);
        SetCount(*m_store, {CountKind::NameFromAddress, kAddress + u'/' + name}, 7);
        // Decoys: the same texts under other kinds.
        SetCount(*m_store, {CountKind::Name, kAddress}, 11);
        SetCount(*m_store, {CountKind::Address, name}, 13);
        SetCount(*m_store, {CountKind::SignUps, kAddress}, 17);
        const CheckLook look = m_store->Look(name, kAddress);
        QCOMPARE(look.name.count, 3);
        QCOMPARE(look.address.count, 5);
        QCOMPARE(look.nameFromAddress.count, 7);
        QVERIFY(SameRow(look.account, Row(name)));
        QVERIFY(look.now > StoreTime{});
        QVERIFY(!look.passedFromAddress);
        const CheckLook elsewhere = m_store->Look(QStringLiteral("unknown"), QStringLiteral("127.0.0.8"));
        QCOMPARE(elsewhere.name, CountRow());
        QCOMPARE(elsewhere.address, CountRow());
        QCOMPARE(elsewhere.nameFromAddress, CountRow());
        QVERIFY(!elsewhere.account);
    }

    // A change that says no writes nothing; one that empties a row removes it; times and locks
    // come back as written.
    void countsAsWritten()
    {
        const CountKey key{CountKind::Address, QStringLiteral("127.0.0.9")};
        StoreTime when{};
        QVERIFY(m_store->ChangeCounts({key}, [&when](StoreTime now, std::vector<CountRow>& rows) {
            when = now;
            rows[0] = {4, now, now + std::chrono::minutes(1)};
            return true;
        }));
        int seen = 0;
        QVERIFY(!m_store->ChangeCounts({key}, [&seen](StoreTime, std::vector<CountRow>& rows) {
            seen = rows[0].count;
            rows[0].count = 99;
            return false;
        }));
        QCOMPARE(seen, 4);
        const CheckLook look = m_store->Look(QStringLiteral("x"), key.key);
        QCOMPARE(look.address, (CountRow{4, when, when + std::chrono::minutes(1)}));
        SetCount(*m_store, key, 0);
        QCOMPARE(m_store->Look(QStringLiteral("x"), key.key).address, CountRow());
    }

    // Steps over the same counts from many threads never lose one another's changes.
    void changesAreAtomic()
    {
        const std::vector<CountKey> keys = {{CountKind::Name, QStringLiteral("busy")},
                                            {CountKind::Address, QStringLiteral("127.0.0.10")}};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 25; ++i)
                    m_store->ChangeCounts(keys, [](StoreTime now, std::vector<CountRow>& rows) {
                        for (CountRow& row : rows)
                            row = {row.count + 1, now, StoreTime{}};
                        return true;
                    });
            });
        for (std::thread& thread : threads)
            thread.join();
        const CheckLook look = m_store->Look(QStringLiteral("busy"), QStringLiteral("127.0.0.10"));
        QCOMPARE(look.name.count, 200);
        QCOMPARE(look.address.count, 200);
    }

    // Counts last changed before the time given go, unless still locked.
    void forgetOldCounts()
    {
        const CountKey old{CountKind::Address, QStringLiteral("127.0.0.11")};
        const CountKey locked{CountKind::Address, QStringLiteral("127.0.0.12")};
        StoreTime when{};
        m_store->ChangeCounts({old, locked}, [&when](StoreTime now, std::vector<CountRow>& rows) {
            when = now;
            rows[0] = {2, now - std::chrono::hours(48), StoreTime{}};
            rows[1] = {2, now - std::chrono::hours(48), now + std::chrono::hours(1)};
            return true;
        });
        m_store->ForgetCounts(when - std::chrono::hours(24));
        QCOMPARE(m_store->Look(QStringLiteral("x"), old.key).address, CountRow());
        QCOMPARE(m_store->Look(QStringLiteral("x"), locked.key).address.count, 2);
    }

    // A name keeps the addresses that passed, the most recent ones up to the number given.
    void knownAddressesKeptPerName()
    {
        const QString name = QStringLiteral("owner");
        m_store->PutAccount(Row(name));
        const int keep = 3;
        for (int i = 0; i <= keep; ++i) {
            m_store->RememberAddress(name, QStringLiteral("127.0.1.%1").arg(i), keep);
            QTest::qSleep(2); // apart on any clock
        }
        QVERIFY(!m_store->Look(name, QStringLiteral("127.0.1.0")).passedFromAddress);
        for (int i = 1; i <= keep; ++i) {
            const CheckLook look = m_store->Look(name, QStringLiteral("127.0.1.%1").arg(i));
            QVERIFY(look.passedFromAddress);
            QVERIFY(*look.passedFromAddress <= look.now);
        }
        QVERIFY(!m_store->Look(QStringLiteral("looked"), QStringLiteral("127.0.1.1")).passedFromAddress);
    }
};

MIRROWBY_EACH_STORE_MAIN(TestStoreContract)
#include "StoreContractTest.moc"
