// The guessing limits' rules with the default policy (5 failures of a name from one address,
// 30 from one address, 5 sign-ups a day) on a clock that the test moves.

#include "server/accounts/GuessLimits.h"

#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kOwner = QStringLiteral("127.0.0.1");
const QString kStranger = QStringLiteral("127.0.0.2");
const QString kName = QStringLiteral("demo");

} // namespace

class TestGuessLimits : public QObject
{
    Q_OBJECT

private:
    GuessLimits::Clock::time_point m_now{};

    GuessLimits Limits()
    {
        m_now = GuessLimits::Clock::time_point{} + 1000h;
        return GuessLimits(GuessPolicy(), [this] { return m_now; });
    }

    static void Fail(GuessLimits& limits, int times, const QString& name = kName,
                     const QString& address = kStranger)
    {
        for (int i = 0; i < times; ++i)
            limits.Failed(name, address);
    }

private slots:
    // Five failures lock the name for the address that made them, not for the owner elsewhere.
    void lockAfterFiveFromOneAddress()
    {
        GuessLimits limits = Limits();
        Fail(limits, 4);
        QVERIFY(limits.MayTry(kName, kStranger));
        Fail(limits, 1);
        QVERIFY(!limits.MayTry(kName, kStranger));
        QVERIFY(limits.MayTry(kName, kOwner));
        QVERIFY(limits.MayTry(QStringLiteral("other"), kStranger));
    }

    // A pass after four failures starts the count from that address afresh.
    void passAfterFourResets()
    {
        GuessLimits limits = Limits();
        Fail(limits, 4);
        limits.Passed(kName, kStranger);
        Fail(limits, 4);
        QVERIFY(limits.MayTry(kName, kStranger));
        Fail(limits, 1);
        QVERIFY(!limits.MayTry(kName, kStranger));
    }

    // A pass from another address frees nothing here.
    void passElsewhereKeepsTheLock()
    {
        GuessLimits limits = Limits();
        Fail(limits, 5);
        limits.Passed(kName, kOwner);
        QVERIFY(!limits.MayTry(kName, kStranger));
    }

    // The first lock lasts a minute; each failure after a lock doubles it, up to an hour.
    void lockDoublesAndExpires()
    {
        GuessLimits limits = Limits();
        Fail(limits, 4);
        for (const auto lock : {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min}) {
            Fail(limits, 1);
            m_now += lock - 1s;
            QVERIFY(!limits.MayTry(kName, kStranger));
            m_now += 1s;
            QVERIFY(limits.MayTry(kName, kStranger));
        }
    }

    // The locks in force, as the metrics show them: a name for one address, then the address
    // and, over all addresses, the name; none once they have run out.
    void countsLocksInForce()
    {
        GuessLimits limits = Limits();
        Fail(limits, 4);
        QCOMPARE(limits.LocksInForce(), 0);
        Fail(limits, 1);
        QCOMPARE(limits.LocksInForce(), 1);
        // 30 failures from the address lock it; 50 of the name over all addresses lock the name.
        for (int i = 0; i < 45; ++i)
            limits.Failed(QStringLiteral("n%1").arg(i % 9), kOwner);
        QCOMPARE(limits.LocksInForce(), 1 + 9 + 1);
        // From one more address: the name from it, the address, and the name for everyone.
        Fail(limits, 50, QStringLiteral("spread"), QStringLiteral("127.0.0.3"));
        QCOMPARE(limits.LocksInForce(), 11 + 3);
        m_now += 2h;
        QCOMPARE(limits.LocksInForce(), 0);
    }

    // Failures are forgotten a day after the last one, not before.
    void failuresForgottenAfterADay()
    {
        GuessLimits limits = Limits();
        Fail(limits, 4);
        m_now += 24h - 1s;
        Fail(limits, 1);
        QVERIFY(!limits.MayTry(kName, kStranger));
        m_now += 24h;
        Fail(limits, 4);
        QVERIFY(limits.MayTry(kName, kStranger));
    }

    // Guesses spread over many addresses lock the name for everyone at the limit over all of them.
    void spreadGuessesLockTheName()
    {
        GuessLimits limits = Limits();
        const int limit = GuessPolicy::kNameFailuresOverAllAddresses;
        for (int i = 0; i < limit - 1; ++i)
            limits.Failed(kName, QStringLiteral("10.0.%1.%2").arg(i / 4).arg(i % 4));
        QVERIFY(limits.MayTry(kName, kOwner));
        limits.Failed(kName, QStringLiteral("10.1.0.0"));
        QVERIFY(!limits.MayTry(kName, kOwner));
        limits.Passed(kName, kOwner); // the owner's pass does not free the guessers
        QVERIFY(!limits.MayTry(kName, QStringLiteral("10.1.0.1")));
        m_now += 1min;
        QVERIFY(limits.MayTry(kName, kOwner));
    }

    // Thirty failures from one address under any names lock the address for every name.
    void addressLocksAtThirty()
    {
        GuessLimits limits = Limits();
        for (int i = 0; i < 29; ++i)
            limits.Failed(QStringLiteral("user%1").arg(i), kStranger);
        QVERIFY(limits.MayTry(kName, kStranger));
        limits.Failed(QStringLiteral("user29"), kStranger);
        QVERIFY(!limits.MayTry(kName, kStranger));
        QVERIFY(limits.MayTry(kName, kOwner));
    }

    // Five sign-ups an address a day; one that did not happen is given back.
    void signUpsPerDay()
    {
        GuessLimits limits = Limits();
        for (int i = 0; i < 5; ++i)
            QVERIFY(limits.TakeSignUp(kStranger));
        QVERIFY(!limits.TakeSignUp(kStranger));
        QVERIFY(limits.TakeSignUp(kOwner));
        limits.ReturnSignUp(kStranger);
        QVERIFY(limits.TakeSignUp(kStranger));
        m_now += 24h;
        QVERIFY(limits.TakeSignUp(kStranger));
    }
};

QTEST_GUILESS_MAIN(TestGuessLimits)
#include "GuessLimitsTest.moc"
