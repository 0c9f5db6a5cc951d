// The program against dovetrail-server on loopback: in this process, driven like a user, and as
// its own process, unattended.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/Application.h"
#include "service/LoginRecord.h"
#include "service/StartupInfo.h"
#include "service/WorkerThread.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"
#include "ui/Controls.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace {

// The title carries a version because an update is offered when it does not name the program's
// own, and logInAsDemo expects a start without any dialog.
const QString kTitle = QStringLiteral("Mirrowby V2.0 端到端");
const QString kSubtitle = QStringLiteral("群成员提取");
// Joined by hand rather than with StartupCaption, so the expected value does not depend on the
// code under test.
const QString kCaption = kTitle + QStringLiteral(" - ") + kSubtitle;

// What a child program needs to find this test's service and directories. The runtime directory
// comes from `env` and is shared by all copies started with it, while each caller chooses the data
// home.
QProcessEnvironment Environment(const TestEnvironment& env, const QString& dataHome)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("MIRROWBY_CONFIG"), env.ConfigFile());
    extra.insert(QStringLiteral("XDG_RUNTIME_DIR"), env.Path(QStringLiteral("runtime")));
    extra.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return extra;
}

// A log line's fields; texts in UTF-8.
QStringList Line(std::initializer_list<const char*> texts, const QString& last = QString())
{
    QStringList fields;
    for (const char* text : texts)
        fields.append(QString::fromUtf8(text));
    // Tests for null, not for empty: an empty but non-null text still adds a field.
    // Line({"terminate"}, name) gives two fields, and without a second argument there are only the
    // listed ones.
    if (!last.isNull())
        fields.append(last);
    return fields;
}

} // namespace

class AppEndToEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    // Declared after m_env, so it is destroyed before the environment that holds its database and
    // log.
    std::unique_ptr<ServerProcess> m_server;

private slots:
    void initTestCase()
    {
        PrepareApplication(*qApp);
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_env.Path(QStringLiteral("service.sqlite")),
                                                   m_env.Path(QStringLiteral("server.log")));
        QVERIFY2(m_server->Start({QStringLiteral("--demo-groups"), QStringLiteral("200"),
                                  QStringLiteral("--title"), kTitle, QStringLiteral("--subtitle"), kSubtitle,
                                  QStringLiteral("--account"), QStringLiteral("busy:busy123:10:10:20:5"),
                                  QStringLiteral("--in-use"), QStringLiteral("busy")}),
                 qPrintable(m_server->Error()));
        // Follows the start because the port is asked from the running server. Windows and child
        // programs both get the address through this configuration.
        m_env.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(m_server->Port()));
    }

    void cleanupTestCase() { m_server->Stop(); }

    void logInAsDemo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("demo") << "demo"
                              << "demo123"
                              << "温馨提示：\n\n欢迎您：demo QQ成员流量：50000000 群流量：5000000" << true;
        QTest::newRow("wrong password") << "demo"
                                        << "demo124"
                                        << "用户名或者密码错误！" << false;
        QTest::newRow("account in use") << "busy"
                                        << "busy123"
                                        << "该帐号目前正在使用，请稍候再尝试登录！" << false;
    }

    void logInAsDemo()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(bool, handedOver);
        ScriptedDesktop desktop;
        LoginRecord = TLoginRecord();
        ProgramWindows windows;
        QVERIFY(CreateWindows(windows));
        TMainForm& login = *windows.MainForm;
        login.show();
        QTRY_COMPARE_WITH_TIMEOUT(login.windowTitle(), kCaption, 60000);
        QCOMPARE(windows.formMain->windowTitle(), kCaption);
        QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, 60000);
        QVERIFY(desktop.calls.isEmpty());

        login.Tsname->setText(name);
        login.Tspass->setText(password);
        QTest::mouseClick(login.sButton1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!login.LoggingIn(), 60000);
        QCOMPARE(desktop.MessageTexts(), QStringList{message});
        QCOMPARE(windows.formMain->isVisible(), handedOver);
        QCOMPARE(login.isVisible(), !handedOver);
        if (handedOver) {
            QCOMPARE(windows.formMain->sStatusBar1->PanelText(0), QStringLiteral("当前用户：demo"));
            QCOMPARE(windows.formMain->sStatusBar1->PanelText(1), QStringLiteral("剩余群流量：5000000"));
            QCOMPARE(windows.formMain->sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：50000000"));
            QCOMPARE(LoginRecord.pageSize, 30);
            QCOMPARE(LoginRecord.batchSize, 5);
        }
    }

    void programEndsWhenTheServiceCannotBeReached()
    {
        TestEnvironment env;
        env.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(ClosedLoopbackPort()));
        // The process id keeps test runs that go on at the same time apart, since the program
        // refuses a second copy of its own name. Process 4242 gives "mwe2e-down-4242", which is
        // also the name expected in the terminate line.
        const QString name = QStringLiteral("mwe2e-down-%1").arg(::getpid());
        ProgramProcess program(ProgramProcess::MakeCopy(env.Root(), name),
                               env.Path(QStringLiteral("desktop.log")));
        QVERIFY(program.Start(Environment(env, env.Path(QStringLiteral("data")))));
        QVERIFY(program.WaitForFinished());
        QCOMPARE(program.ExitStatus(), QProcess::NormalExit);
        QCOMPARE(program.ExitCode(), 0);
        const QList<QStringList> log = program.Log();
        // The exact count rules out further windows or messages, and guards the indexing below.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], Line({"shown", "TMainForm"}, TMainForm::ConnectingCaption()));
        QCOMPARE(log[1], Line({"message", "提示", "none", "ok", "连接服务器失败，请检查您的网络连接！"}));
        QCOMPARE(log[2], Line({"terminate"}, name));
    }

    // Three copies share one runtime directory but have separate data homes. The second has the
    // first one's name in another directory and is refused; the third lies beside the first under
    // another name and starts. So the file name decides, not the path or the data.
    void secondCopyIsRefusedAndAnotherNameStarts()
    {
        const QString name = QStringLiteral("mwe2e-copy-%1").arg(::getpid());
        const QString first = ProgramProcess::MakeCopy(m_env.Root(), name);
        QVERIFY(QDir().mkpath(m_env.Path(QStringLiteral("elsewhere"))));
        const QString sameName = ProgramProcess::MakeCopy(m_env.Path(QStringLiteral("elsewhere")), name);
        const QString otherName = ProgramProcess::MakeCopy(m_env.Root(), name + QStringLiteral("-b"));

        ProgramProcess a(first, m_env.Path(QStringLiteral("a.log")));
        QVERIFY(a.Start(Environment(m_env, m_env.Path(QStringLiteral("data-a")))));
        // The first copy has to be fully up before the second starts; otherwise either of them
        // could be the one refused.
        QVERIFY(a.WaitForLine(Line({"caption", "TMainForm"}, kCaption)));

        ProgramProcess b(sameName, m_env.Path(QStringLiteral("b.log")));
        QVERIFY(b.Start(Environment(m_env, m_env.Path(QStringLiteral("data-b")))));
        QVERIFY(b.WaitForFinished());
        QCOMPARE(b.ExitCode(), 0);
        QCOMPARE(b.Log(), QList<QStringList>{
                              Line({"message", "提示", "none", "ok", "您已经打开了本软件,请不要多开。"})});
        // The refusal comes before the program writes its settings file. The third copy below
        // shows that a normal start does create it.
        QVERIFY(!QFile::exists(m_env.Path(QStringLiteral("data-b/mirrowby/Info.ini"))));

        ProgramProcess c(otherName, m_env.Path(QStringLiteral("c.log")));
        QVERIFY(c.Start(Environment(m_env, m_env.Path(QStringLiteral("data-c")))));
        QVERIFY(c.WaitForLine(Line({"caption", "TMainForm"}, kCaption)));
        QVERIFY(QFile::exists(m_env.Path(QStringLiteral("data-c/mirrowby/Info.ini"))));
        // The first copy was not disturbed.
        QVERIFY(a.IsRunning());
        // Still two lines, the caption among them: neither of the later copies made the first one
        // show or report anything more.
        QCOMPARE(a.Log().size(), 2);
    }
};

QTEST_MAIN(AppEndToEndTest)
#include "AppEndToEndTest.moc"
