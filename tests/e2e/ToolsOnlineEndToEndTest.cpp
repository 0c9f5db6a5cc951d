// The online check window and `mirrowby-lists online` against dovetrail-server's presence page:
// too few numbers, every line of 10 and 25 checked, failed requests, a second check appended.

#include "service/WorkerThread.h"
#include "tests/support/ListFiles.h"
#include "tests/support/ListsCommand.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tools/OnlineCheck.h"
#include "tools/Tqqjz.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWait = 120000;

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class ToolsOnlineEndToEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;
    QStringList m_online;  // numbers the service reports online
    QStringList m_offline; // and offline

    // Requests the presence page has served so far.
    qsizetype PresenceRequests() const
    {
        return ListFileBytes(m_env.Path(u"server.log"_s)).count(" getonline ");
    }

    // Checks `lines` as the user does: the pointer over the list, then the start button; waits
    // until every worker has ended.
    void Check(TFormqqjz& window, const QStringList& lines)
    {
        window.sMemo1->setPlainText(lines.join(u'\n'));
        window.sMemo1MouseMove();
        QTest::mouseClick(window.sButton1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, kWait);
    }

    static QStringList Shown(const TFormqqjz& window)
    {
        return OnlineCheckLines(window.sMemo2->toPlainText());
    }

    // `online` online and `offline` offline numbers, interleaved, the online ones last.
    QStringList Mixed(int online, int offline) const
    {
        QStringList lines = m_offline.mid(0, offline);
        for (int i = 0; i < online; ++i)
            lines.insert(std::min<qsizetype>(lines.size(), 2 * i + 1), m_online[i]);
        return lines;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_env.Path(u"data.sqlite"_s), m_env.Path(u"server.log"_s));
        QVERIFY2(m_server->Start(), qPrintable(m_server->Error()));
        m_client = ServerClient(m_server->Port());
        m_env.SetSetting(u"service/presence_endpoint"_s, m_server->Origin());
        for (qint64 n = 123456789; m_online.size() < 20 || m_offline.size() < 20; ++n) {
            const QString number = QString::number(n);
            (m_client.Presence(number.toLatin1()) == u"1" ? m_online : m_offline).append(number);
        }
    }
    void cleanupTestCase() { QCOMPARE(m_server->Stop(), 0); }
    void cleanup() { QVERIFY(m_client.SetFault(u"getonline:none"_s)); }

    void tooFewSendsNothing()
    {
        ScriptedDesktop desktop;
        TFormqqjz window;
        const qsizetype before = PresenceRequests();
        Check(window, m_online.mid(0, 9));
        QCOMPARE(desktop.MessageTexts(), QStringList{TooFewNumbersText()});
        QVERIFY(Shown(window).isEmpty());
        QCOMPARE(PresenceRequests(), before);
    }

    // Every line is sent, the lines beyond ten times the share too.
    void checksEveryLine_data()
    {
        QTest::addColumn<int>("online");
        QTest::addColumn<int>("offline");
        QTest::newRow("10") << 4 << 6;
        QTest::newRow("25") << 13 << 12; // online numbers among the last five lines
    }
    void checksEveryLine()
    {
        QFETCH(int, online);
        QFETCH(int, offline);
        const QStringList lines = Mixed(online, offline);
        QVERIFY(std::any_of(lines.end() - 5, lines.end(),
                            [&](const QString& n) { return m_online.contains(n); }));
        ScriptedDesktop desktop;
        TFormqqjz window;
        const qsizetype before = PresenceRequests();
        Check(window, lines);
        QVERIFY(desktop.calls.isEmpty());
        QCOMPARE(window.sLabel2->text(), PendingNumbersText(lines.size()));
        QCOMPARE(window.sProgressBar1->maximum(), lines.size());
        QCOMPARE(window.sProgressBar1->value(), lines.size());
        QCOMPARE(Sorted(Shown(window)), Sorted(m_online.mid(0, online)));
        QCOMPARE(window.sLabel3->text(), OnlineNumbersText(online));
        QCOMPARE(PresenceRequests(), before + lines.size());

        // The same list from a shell: the same online numbers.
        const QString source = m_env.Path(u"numbers.txt"_s);
        QVERIFY(WriteListFile(source, lines.join(u"\r\n"_s).toLatin1()));
        const ListsRun toStdout = RunListsCommand({u"online"_s, source});
        QVERIFY(toStdout.finished);
        QCOMPARE(toStdout.exitCode, 0);
        QCOMPARE(Sorted(QString::fromLatin1(toStdout.out).split(u'\n', Qt::SkipEmptyParts)),
                 Sorted(Shown(window)));
        const QString out = m_env.Path(u"online.txt"_s);
        const ListsRun toFile = RunListsCommand({u"online"_s, source, out});
        QCOMPARE(toFile.exitCode, 0);
        const QByteArray written = ListFileBytes(out);
        QVERIFY(written.endsWith("\r\n"));
        QCOMPARE(Sorted(QString::fromLatin1(written).split(u"\r\n"_s, Qt::SkipEmptyParts)),
                 Sorted(Shown(window)));
    }

    // Requests that bring no reply, or an error status, count as processed, and as unchecked,
    // not as offline: the window and the shell say how many; the others go on.
    void failedRequests()
    {
        QVERIFY(m_client.SetFault(u"getonline:drop:times=3"_s));
        ScriptedDesktop desktop;
        TFormqqjz window;
        const QStringList lines = m_online.mid(0, 10);
        Check(window, lines);
        QVERIFY(desktop.calls.isEmpty());
        QCOMPARE(window.sProgressBar1->value(), 10);
        QCOMPARE(Shown(window).size(), 7);
        QCOMPARE(window.sLabel3->text(), OnlineNumbersText(7));
        QCOMPARE(window.sLabel4->text(), u"有3个QQ号码未能检测"_s);

        QVERIFY(m_client.SetFault(u"getonline:500"_s));
        Check(window, lines);
        QCOMPARE(Shown(window).size(), 7);
        QCOMPARE(window.sProgressBar1->value(), 10);
        QCOMPARE(window.sLabel4->text(), u"有10个QQ号码未能检测"_s);

        const QString source = m_env.Path(u"failing.txt"_s);
        QVERIFY(WriteListFile(source, lines.join(u"\n"_s).toLatin1()));
        QVERIFY(m_client.SetFault(u"getonline:drop:times=2"_s));
        const QString out = m_env.Path(u"failing-online.txt"_s);
        const ListsRun run = RunListsCommand({u"online"_s, source, out});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("mirrowby-lists: 2 numbers could not be checked"), run.err.constData());
        QCOMPARE(QString::fromLatin1(ListFileBytes(out)).split(u"\r\n"_s, Qt::SkipEmptyParts).size(), 8);

        // A reply that is no presence answer at all leaves its number unchecked too.
        QVERIFY(m_client.SetFault(u"getonline:garbage:times=4"_s));
        const ListsRun garbled = RunListsCommand({u"online"_s, source});
        QVERIFY(garbled.finished);
        QCOMPARE(garbled.exitCode, 2);
        QVERIFY2(garbled.err.startsWith("mirrowby-lists: 4 numbers could not be checked"),
                 garbled.err.constData());
        QCOMPARE(QString::fromLatin1(garbled.out).split(u'\n', Qt::SkipEmptyParts).size(), 6);

        // A good check after a bad one says nothing of failures.
        QVERIFY(m_client.SetFault(u"getonline:none"_s));
        Check(window, lines);
        QCOMPARE(window.sLabel4->text(), QString());
    }

    // From a shell a list of fewer than ten numbers is checked too.
    void shortListFromAShell()
    {
        const QStringList lines{m_offline[0], m_online[0], m_offline[1]};
        const QString source = m_env.Path(u"short.txt"_s);
        QVERIFY(WriteListFile(source, lines.join(u"\r\n"_s).toLatin1()));
        const ListsRun run = RunListsCommand({u"online"_s, source});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, m_online[0].toLatin1() + '\n');
    }

    // A second check appends to the output; its online count starts from 0 again.
    void secondCheckAppends()
    {
        ScriptedDesktop desktop;
        TFormqqjz window;
        const QStringList lines = Mixed(5, 7);
        Check(window, lines);
        QCOMPARE(Shown(window).size(), 5);
        Check(window, lines);
        QCOMPARE(Sorted(Shown(window)), Sorted(m_online.mid(0, 5) + m_online.mid(0, 5)));
        QCOMPARE(window.sLabel3->text(), OnlineNumbersText(5));
        QCOMPARE(window.sProgressBar1->value(), 12);
    }
};

QTEST_MAIN(ToolsOnlineEndToEndTest)
#include "ToolsOnlineEndToEndTest.moc"
