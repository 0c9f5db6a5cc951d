// dovetrail-server's operator pages on each store: /metrics counts what clients did, in a form
// that promtool accepts; /healthz answers "ok" while the store answers and 503 while it does not.

#include "tests/e2e/ServerFixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <thread>

#include <sqlite3.h>

namespace {

// The value of one series of a scrape, named with its labels as the server writes them; -1 when
// the scrape has no such line.
double Value(const QByteArray& scrape, const QByteArray& series)
{
    for (const QByteArray& line : scrape.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

QByteArray Requests(const char* page, int status)
{
    return QByteArray("dovetrail_requests_total{page=\"") + page + "\",status=\"" +
           QByteArray::number(status) + "\"}";
}

QByteArray Latency(const char* part, const char* page, const char* bound = nullptr)
{
    QByteArray series = QByteArray("dovetrail_request_duration_seconds_") + part + "{page=\"" + page + '"';
    if (bound)
        series += QByteArray(",le=\"") + bound + '"';
    return series + '}';
}

} // namespace

class TestServerMetrics : public ServerFixture
{
    Q_OBJECT

public:
    using ServerFixture::ServerFixture;

private:
    QByteArray Scrape() const
    {
        const RawReply reply = m_client.Raw("/metrics");
        return reply.answered && reply.status == 200 ? reply.body : QByteArray();
    }

private slots:
    // What one client does, counted: each page by status (a page's status word is still a 200),
    // a refusal of the front, the time of each page, the balances taken, the lock its guesses
    // made, and no store error.
    void countsWhatClientsDid()
    {
        const QByteArray before = Scrape();
        QVERIFY(!before.isEmpty());
        const QString name = QStringLiteral("metrics1");
        QVERIFY(NewAccount(name, QStringLiteral("secret1")));
        const Balances start = BalancesOf(name, QStringLiteral("secret1"));
        const GroupPage page = ParseGroupPage(
            m_client.GroupPageReply(name, QStringLiteral("secret1"), QStringLiteral("欢迎"), 2, 9, 0, 0));
        QVERIFY(!page.records.isEmpty());
        QStringList groups;
        for (int i = 0; i < 3 && i < page.records.size(); ++i)
            groups.append(page.records[i].number);
        QVERIFY(!m_client.MemberReply(name, QStringLiteral("secret1"), groups).isEmpty());
        const Balances end = BalancesOf(name, QStringLiteral("secret1"));
        QVERIFY(end.members < start.members && end.groups < start.groups);
        // Five wrong passwords for one name lock it for this address.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_client.Login(QStringLiteral("metrics-guessed"), QStringLiteral("wrong1")),
                     QStringLiteral("ERR"));
        QCOMPARE(m_client.Raw("/dovetrail/nothing.asp").status, 404);
        QCOMPARE(m_client.Send("HEAD", "/dovetrail/login.asp").status, 405);
        const QByteArray after = Scrape();
        QVERIFY(!after.isEmpty());

        const auto grew = [&](const QByteArray& series) {
            return Value(after, series) - std::max(0.0, Value(before, series));
        };
        QCOMPARE(grew(Requests("reg.asp", 200)), 1.0);
        QCOMPARE(grew(Requests("login.asp", 200)), 2.0 + 5.0);
        QCOMPARE(grew(Requests("getqun.asp", 200)), 1.0);
        QCOMPARE(grew(Requests("getqq.asp", 200)), 1.0);
        QCOMPARE(grew(Requests("other", 404)), 1.0);
        QCOMPARE(grew(Requests("login.asp", 405)), 1.0);
        QCOMPARE(grew(Requests("metrics", 200)), 1.0); // the scrape before
        // Every login timed, the refused HEAD not; each bucket holds those below it.
        QCOMPARE(grew(Latency("count", "login.asp")), 7.0);
        QCOMPARE(grew(Latency("bucket", "login.asp", "+Inf")), 7.0);
        QVERIFY(grew(Latency("bucket", "login.asp", "0.001")) <= grew(Latency("bucket", "login.asp", "0.1")));
        QVERIFY(grew(Latency("sum", "login.asp")) > 0);
        QCOMPARE(grew("dovetrail_members_charged_total"), double(start.members - end.members));
        QCOMPARE(grew("dovetrail_groups_charged_total"), double(start.groups - end.groups));
        QCOMPARE(grew("dovetrail_store_errors_total"), 0.0);
        QVERIFY(grew("dovetrail_store_calls_total") > 0);
        QVERIFY(grew("dovetrail_store_seconds_total") > 0);
        QCOMPARE(grew("dovetrail_guess_locks"), 1.0);
        QVERIFY(Value(after, "dovetrail_connections_open") >= 1);
        QCOMPARE(Value(after, "dovetrail_connections_refused_total"), 0.0);
        // Replies the client has read may not have left the count yet: only that it is there.
        QVERIFY(Value(after, "dovetrail_reply_bytes_held") >= 0);
    }

    // The format as Prometheus's own checker reads it.
    void passesPromtool()
    {
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP("promtool is not installed (Debian package prometheus; scripts/setup.sh installs it)");
        const QByteArray scrape = Scrape();
        QVERIFY(!scrape.isEmpty());
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted());
        check.write(scrape);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(60'000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 check.readAll().constData());
    }

    // "ok" while the store answers; 503 while it does not (the data file held by another
    // writer, the guess table locked by another session), and "ok" again once it does. Neither
    // page is logged as a request.
    void healthFollowsTheStore()
    {
        RawReply health = m_client.Raw("/healthz");
        QCOMPARE(health.status, 200);
        QCOMPARE(health.body, QByteArray("ok"));
        RawReply scrape;
        if (m_store == TestStore::Kind::SQLite) {
            sqlite3* holder = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_db).constData(), &holder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            health = m_client.Raw("/healthz");
            scrape = m_client.Raw("/metrics");
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        } else {
            // The session holds its lock for 4 s, several times the health page's wait; the
            // pages are asked for meanwhile, from the moment the lock is taken.
            std::atomic<bool> done{false};
            std::thread asker([&] {
                for (int i = 0; i < 200 && !done && health.status != 503; ++i) {
                    health = m_client.Raw("/healthz");
                    QTest::qSleep(10);
                }
                scrape = m_client.Raw("/metrics");
            });
            const QString held = TestStore::Cluster()->Query(
                m_db, QStringLiteral(
                          "BEGIN; LOCK TABLE guesses IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(4); COMMIT"));
            done = true;
            asker.join();
            QVERIFY2(!held.isNull(), qPrintable(TestStore::Cluster()->Error()));
        }
        QCOMPARE(health.status, 503);
        // The figures are still there, but for the one the store gives.
        QCOMPARE(scrape.status, 200);
        QVERIFY(scrape.body.contains("dovetrail_requests_total"));
        QVERIFY(!scrape.body.contains("dovetrail_guess_locks"));
        // The question held up is answered now; a few more at most until the next one is.
        for (int i = 0; i < 10 && health.status != 200; ++i)
            health = m_client.Raw("/healthz");
        QCOMPARE(health.status, 200);
        QFile log(LogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("healthz"));
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServerMetrics)
#include "ServerMetricsTest.moc"
