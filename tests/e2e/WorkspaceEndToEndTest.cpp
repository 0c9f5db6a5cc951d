// The main job against dovetrail-server on loopback, driven like a user: log in, choose a
// category, search, untick, extract, stop; the service's allowance and its faults.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/LoginRecord.h"
#include "service/ServiceProtocol.h"
#include "service/WorkerThread.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WorkspaceSession.h"
#include "ui/Controls.h"
#include "workspace/ReplyRecords.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"
#include "workspace/WorkspaceStatus.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Must agree with the --account option in initTestCase. Expected rows are fetched under this
// account, so that asking for them leaves the balances of demo and trial as the window left them.
const QString kAudit = u"audit"_s;
const QString kAuditPassword = u"audit123"_s;

} // namespace

// The tests share one server and its database, and what a search or an extraction spends stays
// spent. Qt Test runs the slots in the order of their declaration: searchUntickAndExtract has to
// be the first to use demo, and trial is used up by its single test.
class WorkspaceEndToEndTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    // What the service holds for a search, page by page as the audit account (page size 30, as
    // demo) sees it: grid rows as the search writes them.
    QList<QStringList> ExpectedGroups(const QString& keywords, const QList<int>& categories, int sub)
    {
        // Row numbers run on across categories, since each is the size of the list so far plus
        // one.
        QList<QStringList> rows;
        for (int category : categories) {
            for (qint64 offset = 0;; offset += 30) {
                const GroupPage page = ParseGroupPage(
                    m_client.GroupPageReply(kAudit, kAuditPassword, keywords, 0, category, sub, offset));
                // A reply without a total is no page: the category ends here, with the rows it has
                // given.
                if (!page.total)
                    break;
                for (const GroupRecord& r : page.records)
                    rows.append(
                        {kTicked, QString::number(rows.size() + 1), r.number, r.name, r.introduction});
                // A total of 45 ends after offset 30, as 45 < 60. A total of 60 does not, as 60 <
                // 60 is false; one more page, an empty one, is asked for at offset 60.
                if (*page.total < offset + 30)
                    break;
            }
        }
        return rows;
    }

    QList<QStringList> ExpectedMembers(const QStringList& groups, int batchSize)
    {
        QList<QStringList> rows;
        // mid() clips the last batch: seven groups in batches of five go out as five and two.
        // Members come back batch by batch, so another batch size could change their order.
        for (qsizetype i = 0; i < groups.size(); i += batchSize) {
            const auto members =
                ParseMemberBatch(m_client.MemberReply(kAudit, kAuditPassword, groups.mid(i, batchSize)));
            // A batch that cannot be parsed adds no rows, and the comparison with the grid then
            // shows the gap.
            for (const MemberRecord& m : members.value_or(QList<MemberRecord>()))
                rows.append({m.qq, m.sex, m.age, m.group});
        }
        return rows;
    }

    // The balances that the service's database holds for an account: member, group.
    QStringList Balances(const QString& name, const QString& password)
    {
        // Fields 2 and 3 of the login reply. The member balance comes first, so value(0) is
        // members and value(1) is groups, the reverse of the status bar's panels.
        return SplitReplyFields(m_client.Login(name, password), u',').mid(2, 2);
    }

private slots:
    void initTestCase()
    {
        PrepareApplication(*qApp);
        m_server = std::make_unique<ServerProcess>(
            QStringLiteral(MIRROWBY_BIN_DIR), m_env.Path(u"service.sqlite"_s), m_env.Path(u"server.log"_s));
        // The 30 in the account is its page size and must equal the step in ExpectedGroups; with
        // another size pages would overlap or leave gaps.
        QVERIFY2(m_server->Start({u"--demo-groups"_s, u"60000"_s, u"--account"_s,
                                  u"audit:audit123:2000000000:2000000000:30:5"_s}),
                 qPrintable(m_server->Error()));
        // The port is known only once the server has started, so the application and the client
        // are pointed at it here.
        m_env.SetServiceHost(u"127.0.0.1:%1"_s.arg(m_server->Port()));
        m_client = ServerClient(m_server->Port());
    }

    // Runs after every test and data row, failed ones too, so that a fault without a times limit,
    // such as the delay in the stop test, does not reach the next one.
    void cleanup() { m_client.Raw("/control/clear"); }
    void cleanupTestCase() { m_server->Stop(); }

    void searchUntickAndExtract()
    {
        Session s;
        QVERIFY(LogIn(s, u"demo"_s, u"demo123"_s));
        TformMain& w = *s.w;
        Search(w, u"股票"_s, u"商业金融"_s, u"行业协会"_s);
        QVERIFY(Ended(w));
        QCOMPARE(w.sLabel8->text(), u"状态：搜索完成"_s);
        // 19 and 325 are the codes for the category and subcategory chosen by name above; the grid
        // matches only if the window sent the same pair.
        const QList<QStringList> groups = ExpectedGroups(u"股票"_s, {19}, 325);
        // More than one page of 30, or the search would not show that it asks for further pages.
        QVERIFY2(groups.size() > 30, qPrintable(QString::number(groups.size())));
        QCOMPARE(Rows(w.StringGrid1), groups);
        QCOMPARE(w.sStatusBar1->PanelText(3), u"以搜索群数量：%1/%1"_s.arg(groups.size()));

        // Untick every third group, then extract.
        QStringList ticked;
        // Grid row 0 is the header, so grid row n is groups[n - 1]. The click lands on the name,
        // column 3, and must still change the tick in column 0.
        for (int row = 1; row <= groups.size(); ++row) {
            if (row % 3 == 0)
                QTest::mouseClick(w.StringGrid1->viewport(), Qt::LeftButton, {},
                                  w.StringGrid1->CellRect(3, row).center());
            else
                ticked.append(groups[row - 1][2]);
        }
        QCOMPARE(w.StringGrid1->Cells(0, 3), u"no"_s);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QVERIFY(Ended(w));
        QCOMPARE(w.sBitBtn2->text(), u"提取QQ成员"_s);
        // The expected batches hold the ticked groups alone, in grid order, with the size that the
        // service gave at login.
        const QList<QStringList> members = ExpectedMembers(ticked, LoginRecord.batchSize);
        QCOMPARE(Rows(w.StringGrid2), members);
        QCOMPARE(w.sStatusBar1->PanelText(4), u"已搜索QQ成员数量：%1条数据"_s.arg(members.size()));

        const QStringList balances = Balances(u"demo"_s, u"demo123"_s);
        // Compared with a fresh login, so the panels must show what the service has booked, not
        // merely what the window has counted.
        QCOMPARE(w.sStatusBar1->PanelText(1), u"剩余群流量："_s + balances.value(1));
        QCOMPARE(w.sStatusBar1->PanelText(2), u"剩余成员流量："_s + balances.value(0));
        // Each group found costs one unit of demo's 5000000. This holds only while no earlier test
        // has searched as demo.
        QCOMPARE(balances.value(1).toLongLong(), 5000000 - groups.size());
        QVERIFY(s.desktop.calls.isEmpty());
    }

    void anyCategorySearchesAll23()
    {
        Session s;
        QVERIFY(LogIn(s, u"demo"_s, u"demo123"_s));
        TformMain& w = *s.w;
        Search(w, u"哈尔滨 交流群"_s, u"不限"_s);
        // The warning about a slow search comes at the start, so it is there before the search has
        // ended.
        QCOMPARE(s.desktop.MessageTexts(),
                 QStringList{u"您选择的群分类为不限，搜索速度有可能较慢，请耐心等待。"_s});
        QVERIFY(Ended(w));
        // "不限" stands for the categories 0 to 22, asked in that order with subcategory 0; the row
        // numbers run on from one to the next.
        QList<int> all;
        for (int category = 0; category < 23; ++category)
            all.append(category);
        const QList<QStringList> groups = ExpectedGroups(u"哈尔滨 交流群"_s, all, 0);
        QCOMPARE(Rows(w.StringGrid1), groups);
        // With one category the panel shows found/total; here it shows the count alone.
        QCOMPARE(w.sStatusBar1->PanelText(3), u"以搜索群数量：%1"_s.arg(groups.size()));
        QCOMPARE(w.sProgressBar1->value(), w.sProgressBar1->maximum());
    }

    void stopTakesEffectAfterTheRequestInHand()
    {
        Session s;
        QVERIFY(LogIn(s, u"demo"_s, u"demo123"_s));
        TformMain& w = *s.w;
        // Each page is held back for 400 ms, so the stop below comes while the first one is still
        // on its way.
        QVERIFY(m_client.SetFault(u"getqun.asp:delay=400"_s));
        Search(w, u"欢迎"_s, u"商业金融"_s);
        QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        QCOMPARE(w.sLabel8->text(), u"状态：正在停止"_s);
        QVERIFY(Ended(w));
        // The header and the 30 rows of the first page: the request in hand is finished and
        // written, and no second one is sent.
        QCOMPARE(w.StringGrid1->RowCount(), 31);
        QCOMPARE(w.sLabel8->text(), u"状态：搜索完成"_s);
        // The page that arrived after the stop was charged, so the balance kept at login has to be
        // reduced for it too.
        QCOMPARE(Balances(u"demo"_s, u"demo123"_s).value(1), LoginRecord.groupBalance);

        // The extraction may be stopped before its first batch goes out; to stop it with a
        // request in hand, the stop waits until the service has taken the delayed request.
        QVERIFY(m_client.SetFault(u"getqq.asp:delay=1500:times=1"_s));
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        // A fault with times=1 leaves the list once a request has taken it. From then on the batch
        // is in hand for 1500 ms, time enough for the second click.
        QVERIFY(QTest::qWaitFor([&] { return !m_client.Raw("/control/faults").body.contains("getqq.asp"); },
                                kWait));
        // While an extraction runs, the button that started it stops it.
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QCOMPARE(w.sLabel8->text(), u"状态：正在停止"_s);
        QVERIFY(Ended(w));
        // Exactly the first batch, the groups in rows 1 to 5: its members are kept although the
        // stop came before the reply.
        QCOMPARE(Rows(w.StringGrid2),
                 ExpectedMembers(QStringList{w.StringGrid1->Cells(2, 1), w.StringGrid1->Cells(2, 2),
                                             w.StringGrid1->Cells(2, 3), w.StringGrid1->Cells(2, 4),
                                             w.StringGrid1->Cells(2, 5)},
                                 5));
        QCOMPARE(Balances(u"demo"_s, u"demo123"_s).value(0), LoginRecord.memberBalance);
    }

    void trialAllowanceRunsOut()
    {
        Session s;
        QVERIFY(LogIn(s, u"trial"_s, u"trial123"_s));
        TformMain& w = *s.w;
        Search(w, u"欢迎"_s, u"商业金融"_s);
        QVERIFY(Ended(w));
        QCOMPARE(s.desktop.MessageTexts(), QStringList{u"QQ群流量不足，请充值。"_s});
        // The header and 25 rows: trial's allowance ends inside the first page of 30, and the rows
        // it still covers are kept.
        QCOMPARE(w.StringGrid1->RowCount(), 26);
        QCOMPARE(w.sStatusBar1->PanelText(1), u"剩余群流量：0"_s);

        // Forgets the message about groups, so that the next comparison sees only what the
        // extraction says.
        s.desktop.Clear();
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QVERIFY(Ended(w));
        QCOMPARE(s.desktop.MessageTexts(), QStringList{u"QQ成员流量不足，请充值。"_s});
        // As with the groups, the members that the allowance still covers, 300 of them, stay in
        // the grid.
        QCOMPARE(w.StringGrid2->RowCount() - 1, 300);
        QCOMPARE(w.sStatusBar1->PanelText(2), u"剩余成员流量：0"_s);
        QCOMPARE(Balances(u"trial"_s, u"trial123"_s), (QStringList{u"0"_s, u"0"_s}));
    }

    // A fault on the first request; the rows of an earlier job stay where the fault cannot reach
    // them, and the window takes the next job.
    void faultsEndAsTheyShould_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("extraction");
        // Counts groups, not grid rows: 5 is the one batch that the fault hits, while the batches
        // after it still arrive.
        QTest::addColumn<int>("rowsLost"); // -1: every row after the fault
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("notice"); // empty: none
        const QString interrupted = SearchInterruptedNotice();
        const QString incomplete5 = ExtractionIncompleteNotice(5);
        QTest::newRow("search 500") << "getqun.asp:500:times=1" << false << -1 << u"状态：搜索中断"_s
                                    << interrupted;
        QTest::newRow("search garbage")
            << "getqun.asp:garbage:times=1" << false << -1 << u"状态：搜索中断"_s << interrupted;
        QTest::newRow("search dropped")
            << "getqun.asp:drop:times=1" << false << -1 << u"状态：搜索中断"_s << interrupted;
        // A failed batch does not end the extraction: the notice names five groups, and the
        // members of the others are fetched.
        QTest::newRow("batch 500") << "getqq.asp:500:times=1" << true << 5 << u"状态：提取不全"_s
                                   << incomplete5;
        QTest::newRow("batch garbage")
            << "getqq.asp:garbage:times=1" << true << 5 << u"状态：提取不全"_s << incomplete5;
        QTest::newRow("batch dropped")
            << "getqq.asp:drop:times=1" << true << 5 << u"状态：提取不全"_s << incomplete5;
        // An empty reply ends the extraction: none of the ticked groups is fetched.
        QTest::newRow("batch 500 empty")
            << "getqq.asp:500-empty:times=1" << true << -1 << u"状态：提取不全"_s << u"*"_s;
    }

    void faultsEndAsTheyShould()
    {
        QFETCH(QString, fault);
        QFETCH(bool, extraction);
        QFETCH(int, rowsLost);
        QFETCH(QString, label);
        QFETCH(QString, notice);
        Session s;
        QVERIFY(LogIn(s, u"demo"_s, u"demo123"_s));
        TformMain& w = *s.w;
        const QString keywords = u"欢迎"_s;
        Search(w, keywords, u"商业金融"_s, u"公司"_s);
        QVERIFY(Ended(w));
        const QList<QStringList> groups = Rows(w.StringGrid1);
        // More than ten groups make at least three batches, so whole batches remain after the
        // first is lost.
        QVERIFY(groups.size() > 10);
        // Set after the good search, so that its single use falls on the first request of the job
        // under test. It is then spent, and the later queries for expected rows and the last
        // search get normal replies.
        QVERIFY(m_client.SetFault(fault));
        if (!extraction) {
            Search(w, keywords, u"商业金融"_s, u"公司"_s);
            QVERIFY(Ended(w));
            // The grid keeps the rows that the start made for the first page, all empty.
            QVERIFY(w.StringGrid1->Cells(2, 1).isEmpty());
            // A page that failed must cost nothing on either side: the window's balance and the
            // service's still agree.
            QCOMPARE(LoginRecord.groupBalance, Balances(u"demo"_s, u"demo123"_s).value(1));
        } else {
            QStringList numbers;
            for (const QStringList& row : groups)
                numbers.append(row[2]);
            QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
            QVERIFY(Ended(w));
            // Checking the first cell is enough to tell the empty rows made at the start from rows
            // with a member's number.
            if (rowsLost < 0) // no batch answered: the grid keeps the empty rows made at the start
                QVERIFY(w.StringGrid2->Cells(0, 1).isEmpty());
            else
                QCOMPARE(Rows(w.StringGrid2), ExpectedMembers(numbers.mid(rowsLost), 5));
            QCOMPARE(LoginRecord.memberBalance, Balances(u"demo"_s, u"demo123"_s).value(0));
            // The number of groups is known only after the search, so the data row holds "*" and
            // the real notice is made here.
            if (notice == u"*")
                notice = ExtractionIncompleteNotice(int(groups.size()));
        }
        // The failure is told, not passed off as a finished job.
        QCOMPARE(s.desktop.MessageTexts(), QStringList{notice});
        QCOMPARE(w.sLabel8->text(), label);
        QVERIFY(w.sBitBtn1->isEnabled());
        QVERIFY(w.sBitBtn2->isEnabled());
        // The window takes the next job.
        Search(w, keywords, u"商业金融"_s, u"公司"_s);
        QVERIFY(Ended(w));
        // The same search gives the same rows, numbered from 1 again: nothing of the failed job is
        // left in the grid.
        QCOMPARE(Rows(w.StringGrid1), groups);
    }

    // The service goes away in the middle of a search: the pages written stay.
    void serverKilledMidSearch()
    {
        // An environment, database and server of its own, because the test stops the server and
        // counts from an unspent balance.
        TestEnvironment env;
        ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), env.Path(u"service.sqlite"_s),
                             env.Path(u"server.log"_s));
        // The delay applies to each page, which leaves time to stop the server before the search
        // has finished.
        QVERIFY2(server.Start({u"--demo-groups"_s, u"20000"_s, u"--fault"_s, u"getqun.asp:delay=300"_s}),
                 qPrintable(server.Error()));
        env.SetServiceHost(u"127.0.0.1:%1"_s.arg(server.Port()));
        Session s;
        QVERIFY(LogIn(s, u"demo"_s, u"demo123"_s));
        TformMain& w = *s.w;
        Search(w, u"欢迎"_s, u"商业金融"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.StringGrid1->RowCount() > 30, kWait);
        server.Stop();
        QVERIFY(Ended(w));
        const int rows = w.StringGrid1->RowCount() - 1;
        // Whole pages only: a reply that was cut off must not leave part of a page behind.
        QVERIFY(rows >= 30 && rows % 30 == 0);
        // The last row carries its number, so the last page was really written and is not a block
        // of empty rows.
        QCOMPARE(w.StringGrid1->Cells(1, rows), QString::number(rows));
        QCOMPARE(w.sLabel8->text(), u"状态：搜索中断"_s);
        QCOMPARE(s.desktop.MessageTexts(), QStringList{SearchInterruptedNotice()});
        // The service can no longer be asked, so the kept balance is checked by count: 5000000
        // less one for each row, with nothing taken for the lost page.
        QCOMPARE(LoginRecord.groupBalance, QString::number(5000000 - rows));
        QVERIFY(w.sBitBtn2->isEnabled());
    }
};

// The windows need the QApplication that QTEST_MAIN makes; initTestCase prepares it further before
// any window is opened.
QTEST_MAIN(WorkspaceEndToEndTest)
#include "WorkspaceEndToEndTest.moc"
