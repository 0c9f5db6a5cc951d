// Ending the program while a worker still waits for the service: the worker's late report has no
// window left to go to and must be dropped, never run on the worker's own thread. Runs the
// program's start and end as its own process (program_end_probe) against dovetrail-server, which
// holds each reply back until the program is gone.

#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTest>

namespace {

constexpr int kReplyDelayMs = 1500;
// Long enough after the program's end for the held reply to come back while the process lives.
constexpr int kLingerMs = kReplyDelayMs + 1500;

} // namespace

class ProgramEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    std::unique_ptr<ServerProcess> m_server;

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_env.Path(QStringLiteral("service.sqlite")),
                                                   m_env.Path(QStringLiteral("server.log")));
        const QString delay = QStringLiteral(":delay=%1").arg(kReplyDelayMs);
        QVERIFY2(m_server->Start({QStringLiteral("--demo-groups"), QStringLiteral("200"),
                                  QStringLiteral("--fault"), QStringLiteral("Reg.asp") + delay,
                                  QStringLiteral("--fault"), QStringLiteral("getqun.asp") + delay}),
                 qPrintable(m_server->Error()));
        m_env.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(m_server->Port()));
    }

    void cleanupTestCase() { m_server->Stop(); }

    void endsCleanlyWhileAWorkerWaits_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("sign-up reply held back") << "signup";
        QTest::newRow("search page held back, workspace closed") << "search";
    }

    void endsCleanlyWhileAWorkerWaits()
    {
        QFETCH(QString, scenario);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MIRROWBY_DESKTOP_LOG"),
                           m_env.Path(scenario + QStringLiteral(".log")));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(MIRROWBY_BIN_DIR "/../tests/program_end_probe"),
                    {scenario, QString::number(kLingerMs)});
        QVERIFY2(probe.waitForFinished(120000), "the program did not end");
        const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("Sanitizer")) && !err.contains(QStringLiteral("runtime error")),
                 qPrintable(err));
        // The work really was still waiting when the program ended.
        QVERIFY2(out.contains(QStringLiteral("live workers at the end: 1")), qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(ProgramEndTest)
#include "ProgramEndTest.moc"
