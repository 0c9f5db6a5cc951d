// The results journal against dovetrail-server: the program is cut off in the middle of an
// extraction (SIGKILL, or the user's close), started again and logged in; every member the
// service charged for comes back into the grid, none twice, or is dropped on "No". A journal on
// a full file system or in a folder that cannot be written never stops the job.

#include "service/ServiceProtocol.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WorkspaceSession.h"
#include "ui/Controls.h"
#include "workspace/ResultsJournal.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kPassword = u"journal123"_s;
const QString kKeywords = u"股票"_s;
const QString kCategory = u"商业金融"_s;
const QString kSubCategory = u"行业协会"_s;
constexpr qint64 kBalance = 2000000000;
// Long enough for the test to see the request held, short enough not to hold up the server's stop.
constexpr int kHeldMs = 3000;

const QRegularExpression kQuestion(
    u"^上次的结果还在：(\\d+)个群，(\\d+)个成员（\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d）。是否恢复到列表中？$"_s);

const QString kJournalNotice = u"无法保存结果记录（"_s;

int CountStartingWith(const QStringList& texts, const QString& start)
{
    return static_cast<int>(std::count_if(texts.begin(), texts.end(),
                                          [&](const QString& text) { return text.startsWith(start); }));
}

// Runs a shell command of the system's own (mount, umount); true when it succeeded.
bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class ResultsJournalEndToEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    qint64 MemberBalance(const QString& name)
    {
        return SplitReplyFields(m_client.Login(name, kPassword), u',').value(2).toLongLong();
    }

    // The program as its own process, searching and extracting as `name`, cut off once it has
    // shown members and its next batch request is held at the service (which then drops it
    // unanswered and uncharged): by SIGKILL, or by the user's close.
    void CutOff(const QString& name, bool kill)
    {
        QVERIFY(m_client.SetFault(u"getqq.asp:delay=100"_s));
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MIRROWBY_DESKTOP_LOG"_s, m_env.Path(name + u".log"_s));
        probe.setProcessEnvironment(environment);
        const QString closeFile = m_env.Path(name + u".close"_s);
        probe.start(QStringLiteral(MIRROWBY_BIN_DIR "/../tests/journal_probe"),
                    {name, kPassword, kKeywords, closeFile});
        QVERIFY(probe.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += probe.readAllStandardOutput()).contains("members "), kWait);
        QVERIFY(m_client.SetFault(u"getqq.asp:delay=%1:drop:times=1"_s.arg(kHeldMs)));
        QTRY_COMPARE_WITH_TIMEOUT(m_client.Raw("/control/faults").body, QByteArray("none\n"), kWait);
        if (kill) {
            probe.kill();
        } else {
            QFile file(closeFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(probe.waitForFinished(kWait));
        if (!kill)
            QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.exitStatus(), kill ? QProcess::CrashExit : QProcess::NormalExit);
    }

    // Starts the program again, logs in as `name` and answers the question with `answer`; the
    // question's numbers of groups and members, or nothing when none was asked.
    std::optional<std::pair<int, int>> LogInAgain(Session& s, const QString& name, Desktop::Answer answer)
    {
        QStringList texts;
        s.desktop.whileMessageOpen = [&](const ScriptedDesktop::Call& call) {
            texts.append(call.text);
        };
        s.desktop.answers.enqueue(Desktop::Answer::Ok);
        s.desktop.answers.enqueue(answer);
        if (!LogIn(s, name, kPassword))
            return std::nullopt;
        for (const QString& text : texts) {
            const QRegularExpressionMatch match = kQuestion.match(text);
            if (match.hasMatch())
                return std::pair{match.captured(1).toInt(), match.captured(2).toInt()};
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        PrepareApplication(*qApp);
        m_server = std::make_unique<ServerProcess>(
            QStringLiteral(MIRROWBY_BIN_DIR), m_env.Path(u"service.sqlite"_s), m_env.Path(u"server.log"_s));
        QStringList options{u"--demo-groups"_s, u"60000"_s};
        for (const char* name : {"crash", "close", "full", "readonly"})
            options << u"--account"_s
                    << QString::fromLatin1(name) + u":"_s + kPassword + u":%1:%1:30:5"_s.arg(kBalance);
        // Batches of some 5,000 members: their replies are written while their rows are read.
        options << u"--account"_s << u"crashlarge:"_s + kPassword + u":%1:%1:30:20"_s.arg(kBalance);
        QVERIFY2(m_server->Start(options), qPrintable(m_server->Error()));
        m_env.SetServiceHost(u"127.0.0.1:%1"_s.arg(m_server->Port()));
        m_client = ServerClient(m_server->Port());
    }

    void cleanup() { m_client.Raw("/control/clear"); }
    void cleanupTestCase() { m_server->Stop(); }

    void cutOffMidExtractionThenRestored_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kill");
        QTest::newRow("kill -9") << u"crash"_s << true;
        QTest::newRow("kill -9, large batches") << u"crashlarge"_s << true;
        QTest::newRow("window closed") << u"close"_s << false;
    }

    void cutOffMidExtractionThenRestored()
    {
        QFETCH(QString, name);
        QFETCH(bool, kill);
        CutOff(name, kill);
        if (QTest::currentTestFailed())
            return;
        const qint64 charged = kBalance - MemberBalance(name);
        QVERIFY(charged > 0);

        {
            Session s;
            const auto asked = LogInAgain(s, name, Desktop::Answer::Yes);
            QVERIFY(asked);
            QCOMPARE(qint64(asked->second), charged);
            TformMain& w = *s.w;
            QCOMPARE(qint64(w.nextMemberRow - 1), charged);
            QCOMPARE(w.nextGroupRow - 1, asked->first);
            QSet<QString> seen;
            for (int row = 1; row < w.nextMemberRow; ++row) {
                const QStringList cells = w.StringGrid2->Model().Row(row);
                QVERIFY2(!cells[0].isEmpty(), qPrintable(QString::number(row)));
                QVERIFY2(!seen.contains(cells.join(u',')), qPrintable(cells.join(u',')));
                seen.insert(cells.join(u','));
            }
            QCOMPARE(w.sStatusBar1->PanelText(4), u"已搜索QQ成员数量：%1条数据"_s.arg(charged));
            QVERIFY(w.sStatusBar1->PanelText(3).startsWith(u"以搜索群数量：%1/"_s.arg(asked->first)));
            QCOMPARE(w.StringGrid1->Cells(0, 1), u"yes"_s);
            QVERIFY(w.sBitBtn2->isEnabled());
            // The restored rows work as fresh ones: an extraction of the first group only.
            w.sButton4Click();
            w.StringGrid1->SetRow(1);
            w.StringGrid1Click();
            QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
            QVERIFY(Ended(w));
            QVERIFY(w.nextMemberRow > 1);
            QCOMPARE(w.StringGrid2->Cells(3, 1), w.StringGrid1->Cells(2, 1));
        }
        {
            // The journal followed: the ticks and that extraction come back.
            Session s;
            const auto asked = LogInAgain(s, name, Desktop::Answer::Yes);
            QVERIFY(asked);
            TformMain& w = *s.w;
            QCOMPARE(w.StringGrid1->Cells(0, 1), u"yes"_s);
            QCOMPARE(w.StringGrid1->Cells(0, 2), u"on"_s);
            const int members = w.nextMemberRow - 1;
            QCOMPARE(asked->second, members);
            QCOMPARE(w.StringGrid2->Cells(3, members), w.StringGrid1->Cells(2, 1));
        }
        {
            // "No" empties it.
            Session s;
            const auto asked = LogInAgain(s, name, Desktop::Answer::No);
            QVERIFY(asked);
            QCOMPARE(s.w->nextMemberRow, 1);
            QCOMPARE(s.w->StringGrid2->Cells(0, 1), QString());
        }
        Session s;
        QVERIFY(!LogInAgain(s, name, Desktop::Answer::Yes));
        QCOMPARE(s.w->StringGrid1->Cells(2, 1), QString());
    }

    void journalThatCannotBeWrittenNeverStopsTheJob_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("full small file system") << u"full"_s;
        QTest::newRow("read-only folder") << u"readonly"_s;
    }

    void journalThatCannotBeWrittenNeverStopsTheJob()
    {
        QFETCH(QString, name);
        const bool full = name == u"full";
        const bool root = ::geteuid() == 0;
        if (full && !root)
            QSKIP("a small file system of its own needs root to mount a tmpfs");
        // A data folder of its own, so that the other cases' journal stays as it is.
        TestEnvironment env;
        env.SetServiceHost(u"127.0.0.1:%1"_s.arg(m_server->Port()));
        const QString folder = env.DataFolder();
        QVERIFY(QDir().mkpath(folder));
        bool mounted = false;
        if (root) {
            // Room for the category file and the journal's first pages only.
            const QString size = full ? u"size=96k"_s : u"size=1m"_s;
            mounted =
                Run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, size + u",mode=0700"_s, u"tmpfs"_s, folder});
            if (!mounted)
                QSKIP("mount -t tmpfs is not allowed here");
        }
        const auto unmount = qScopeGuard([&] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (mounted)
                Run(u"umount"_s, {folder});
        });
        const auto readOnly = [&] {
            if (full)
                return;
            if (root)
                QVERIFY(Run(u"mount"_s, {u"-o"_s, u"remount,ro"_s, folder}));
            else
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        };
        {
            Session s;
            QStringList texts;
            s.desktop.whileMessageOpen = [&](const ScriptedDesktop::Call& call) {
                texts.append(call.text);
            };
            QVERIFY(LogIn(s, name, kPassword, readOnly));
            TformMain& w = *s.w;
            Search(w, kKeywords, kCategory, kSubCategory);
            QVERIFY(Ended(w));
            QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
            QVERIFY(Ended(w));
            QCOMPARE(w.sLabel8->text(), u"状态：搜索完成"_s);
            QTRY_COMPARE_WITH_TIMEOUT(CountStartingWith(texts, kJournalNotice), 1, kWait);
            const qint64 charged = kBalance - MemberBalance(name);
            QVERIFY(charged > 0);
            QCOMPARE(qint64(w.nextMemberRow - 1), charged);
            // A second job says nothing more.
            QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
            QVERIFY(Ended(w));
            QTest::qWait(50);
            QCOMPARE(CountStartingWith(texts, kJournalNotice), 1);
        }
    }
};

QTEST_MAIN(ResultsJournalEndToEndTest)
#include "ResultsJournalEndToEndTest.moc"
