// The guessing limits' rules with the default policy (5 failures of a name from one address,
// 30 from one address, 50 of a name over all addresses, 5 sign-ups an address a day, 100 over
// all addresses an hour), over a SQLite store on a clock that the test moves.

#include "server/accounts/GuessLimits.h"
#include "server/store/SqliteStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString kOwner = QStringLiteral("127.0.0.1");
const QString kStranger = QStringLiteral("127.0.0.2");
const QString kName = QStringLiteral("demo");

QString Address(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
}

} // namespace

class TestGuessLimits : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    StoreTime m_now{};
    std::unique_ptr<GuessLimits> m_limits;
    std::unique_ptr<SqliteStore> m_store;

    GuessLimits& Limits(GuessPolicy policy = GuessPolicy())
    {
        m_limits.reset();
        m_now = StoreTime(std::chrono::hours(500'000));
        m_store = std::make_unique<SqliteStore>(m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files)),
                                                [this] { return m_now; });
        AccountRow row;
        row.account.name = kName;
        row.salt = row.digestHash = row.answerHash = QByteArray(16, 'x');
        m_store->InsertAccount(row);
        m_limits = std::make_unique<GuessLimits>(*m_store, policy);
        return *m_limits;
    }

    bool MayTry(const QString& name, const QString& address)
    {
        return !m_limits->Locked(m_store->Look(name, address));
    }

    // Failed checks: each one reserved, and not given back.
    void Fail(int times, const QString& name = kName, const QString& address = kStranger)
    {
        for (int i = 0; i < times; ++i) {
            const CheckLook look = m_store->Look(name, address);
            QVERIFY(!m_limits->Locked(look));
            QVERIFY(m_limits->Reserve(name, address, GuessLimits::Known(look)));
        }
    }

    // A check that passed.
    void Pass(const QString& name, const QString& address)
    {
        const CheckLook look = m_store->Look(name, address);
        QVERIFY(m_limits->Reserve(name, address, GuessLimits::Known(look)));
        m_limits->Passed(name, address, look);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Five failures lock the name for the address that made them, not for the owner elsewhere.
    void lockAfterFiveFromOneAddress()
    {
        Limits();
        Fail(4);
        QVERIFY(MayTry(kName, kStranger));
        Fail(1);
        QVERIFY(!MayTry(kName, kStranger));
        QVERIFY(!m_limits->Reserve(kName, kStranger, false));
        QVERIFY(MayTry(kName, kOwner));
        QVERIFY(MayTry(QStringLiteral("other"), kStranger));
    }

    // A pass after four failures starts the count from that address afresh, and gives back
    // what its own check counted.
    void passAfterFourResets()
    {
        Limits();
        Fail(4);
        Pass(kName, kStranger);
        const CheckLook look = m_store->Look(kName, kStranger);
        QCOMPARE(look.nameFromAddress, CountRow());
        QCOMPARE(look.name.count, 4);
        QCOMPARE(look.address.count, 4);
        Fail(4);
        QVERIFY(MayTry(kName, kStranger));
        Fail(1);
        QVERIFY(!MayTry(kName, kStranger));
    }

    // A pass from another address frees nothing here.
    void passElsewhereKeepsTheLock()
    {
        Limits();
        Fail(5);
        Pass(kName, kOwner);
        QVERIFY(!MayTry(kName, kStranger));
    }

    // The first lock lasts a minute; each failure after a lock doubles it, up to an hour.
    void lockDoublesAndExpires()
    {
        Limits();
        Fail(4);
        for (const auto lock : {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min}) {
            Fail(1);
            m_now += lock - 1s;
            QVERIFY(!MayTry(kName, kStranger));
            m_now += 1s;
            QVERIFY(MayTry(kName, kStranger));
        }
    }

    // The locks in force, as the metrics count them in the store: a name for one address, an
    // address for every name, a name for every address; none once they have run out.
    void countsLocksInForce()
    {
        Limits();
        Fail(4);
        QCOMPARE(m_store->LocksInForce(), 0);
        Fail(1);
        QCOMPARE(m_store->LocksInForce(), 1);
        // Thirty failures from one address, never five of one name, lock the address alone.
        for (int i = 0; i < 30; ++i)
            Fail(1, QStringLiteral("n%1").arg(i / 4), kOwner);
        QCOMPARE(m_store->LocksInForce(), 2);
        // Fifty of the name over all addresses lock the name.
        for (int i = 0; i < 45; ++i)
            Fail(1, kName, Address(i));
        QCOMPARE(m_store->LocksInForce(), 3);
        m_now += 2h;
        QCOMPARE(m_store->LocksInForce(), 0);
    }

    // Failures are forgotten a day after the last one, not before.
    void failuresForgottenAfterADay()
    {
        Limits();
        Fail(4);
        m_now += 24h - 1s;
        Fail(1);
        QVERIFY(!MayTry(kName, kStranger));
        m_now += 24h;
        Fail(4);
        QVERIFY(MayTry(kName, kStranger));
    }

    // Guesses spread over many addresses lock the name, at the limit over all of them, for
    // every address but those that passed a check of it: a stranger with the right password is
    // refused, the owner's known address is held by its own count alone.
    void spreadGuessesLockTheNameForStrangers()
    {
        Limits();
        Pass(kName, kOwner);
        const int limit = GuessPolicy::kNameFailuresOverAllAddresses;
        for (int i = 0; i < limit - 1; ++i)
            Fail(1, kName, Address(i));
        QVERIFY(MayTry(kName, kStranger));
        Fail(1, kName, Address(limit));
        QVERIFY(!MayTry(kName, kStranger));
        QVERIFY(!m_limits->Reserve(kName, kStranger, false));
        QVERIFY(MayTry(kName, kOwner));
        Pass(kName, kOwner); // the owner's pass does not free the guessers
        QVERIFY(!MayTry(kName, Address(limit + 1)));
        Fail(5, kName, kOwner);
        QVERIFY(!MayTry(kName, kOwner));
        m_now += 1min;
        QVERIFY(MayTry(kName, kStranger));
    }

    // An address stays known for 30 days after its last pass.
    void knownForThirtyDays()
    {
        Limits();
        Pass(kName, kOwner);
        m_now += GuessLimits::kKnownFor - 1s;
        QVERIFY(GuessLimits::Known(m_store->Look(kName, kOwner)));
        QVERIFY(!GuessLimits::Known(m_store->Look(kName, kStranger)));
        QVERIFY(!GuessLimits::Known(m_store->Look(QStringLiteral("other"), kOwner)));
        m_now += 1s;
        QVERIFY(!GuessLimits::Known(m_store->Look(kName, kOwner)));
    }

    // A name keeps its most recent known addresses; the oldest goes.
    void knownAddressesBounded()
    {
        Limits();
        for (int i = 0; i <= GuessLimits::kMaxKnownAddresses; ++i) {
            Pass(kName, Address(i));
            m_now += 1s;
        }
        QVERIFY(!GuessLimits::Known(m_store->Look(kName, Address(0))));
        for (int i = 1; i <= GuessLimits::kMaxKnownAddresses; ++i)
            QVERIFY2(GuessLimits::Known(m_store->Look(kName, Address(i))), qPrintable(Address(i)));
    }

    // Thirty failures from one address under any names lock the address for every name.
    void addressLocksAtThirty()
    {
        Limits();
        for (int i = 0; i < 29; ++i)
            Fail(1, QStringLiteral("user%1").arg(i));
        QVERIFY(MayTry(kName, kStranger));
        Fail(1, QStringLiteral("user29"));
        QVERIFY(!MayTry(kName, kStranger));
        QVERIFY(MayTry(kName, kOwner));
    }

    // Checks that run at once take their reservations one at a time: no more than the limit
    // are made, however many start together.
    void reservationsAreExact()
    {
        Limits();
        std::atomic<int> reserved{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i)
                    reserved += m_limits->Reserve(kName, kStranger, false) ? 1 : 0;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(reserved.load(), 5);
    }

    // Five sign-ups an address a day; one that did not happen is given back.
    void signUpsPerDay()
    {
        GuessLimits& limits = Limits();
        for (int i = 0; i < 5; ++i)
            QVERIFY(limits.TakeSignUp(kStranger));
        QVERIFY(!limits.TakeSignUp(kStranger));
        QVERIFY(limits.TakeSignUp(kOwner));
        limits.ReturnSignUp(kStranger);
        QVERIFY(limits.TakeSignUp(kStranger));
        m_now += 24h;
        QVERIFY(limits.TakeSignUp(kStranger));
    }

    // Sign-ups over all addresses are held to the hour's rate; a refused one takes none.
    void signUpsPerHourOverAllAddresses()
    {
        GuessPolicy policy;
        policy.signUpsPerHour = 3;
        GuessLimits& limits = Limits(policy);
        for (int i = 0; i < 3; ++i)
            QVERIFY(limits.TakeSignUp(Address(i)));
        QVERIFY(!limits.TakeSignUp(Address(3)));
        limits.ReturnSignUp(Address(0));
        QVERIFY(limits.TakeSignUp(Address(3)));
        QVERIFY(!limits.TakeSignUp(Address(4)));
        m_now += 1h;
        QVERIFY(limits.TakeSignUp(Address(4)));
        QCOMPARE(m_store->Look(kName, Address(4)).address, CountRow()); // sign-ups are not failures
    }
};

QTEST_GUILESS_MAIN(TestGuessLimits)
#include "GuessLimitsTest.moc"
