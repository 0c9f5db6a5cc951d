// The workspace window's stops and races against a scripted service on loopback: a stop takes
// effect after the request in hand, and a stopped worker's last reply never reaches the grids of
// the next operation.

#include "tests/gui/WorkspaceJobFixture.h"

#include <QSemaphore>

using namespace Qt::StringLiterals;
using namespace WorkspaceJob;

class WorkspaceRaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    // A stop takes effect after the request in hand: its page or batch is still written.
    void stopAfterTheRequestInHand()
    {
        JobRun run(2, 1);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        run.service.SetReply(kGroupPage, GroupPages(7, 2));
        run.service.SetReply(kMemberPage, Members());
        run.service.Hold(kGroupPage);
        run.Search(QStringLiteral("stop"));
        QTRY_COMPARE(run.service.RequestCount(kGroupPage), 1);
        QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        QCOMPARE(Shown(w), kSearchStopping);
        run.service.Release(kGroupPage);
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QCOMPARE(run.service.RequestCount(kGroupPage), 1);
        QCOMPARE(w.StringGrid1->RowCount(), 3);
        QCOMPARE(w.sStatusBar1->PanelText(3), QStringLiteral("以搜索群数量：2/7"));
        QCOMPARE(w.sStatusBar1->PanelText(1), QStringLiteral("剩余群流量：98"));

        LoginRecord.memberBalance = QStringLiteral("不是数字");
        run.service.Hold(kMemberPage);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QTRY_COMPARE(run.service.RequestCount(kMemberPage), 1);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QCOMPARE(Shown(w), kExtractionStopping);
        QVERIFY(!w.sProgressBar1->Marquee());
        run.service.Release(kMemberPage);
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());
        QCOMPARE(run.service.RequestCount(kMemberPage), 1);
        QCOMPARE(w.StringGrid2->RowCount(), 4);
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：3条数据"));
        // A balance that is no number stays as it is; the rest of the end step still runs.
        QCOMPARE(LoginRecord.memberBalance, QStringLiteral("不是数字"));
        QCOMPARE(w.sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：1000"));
        QCOMPARE(w.sProgressBar1->value(), 100);
    }

    // A new search while a stopped one still waits for its reply: only the new search's rows
    // reach the grid, and only they are taken off the balance.
    void newSearchWhileAStoppedOneFinishes()
    {
        JobRun run(3, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        run.service.SetReply(kGroupPage, GroupPages(3, 3));
        run.service.Hold(kGroupPage);
        run.Search(QStringLiteral("old"));
        QTRY_COMPARE(run.service.RequestCount(kGroupPage), 1);
        QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        run.Search(QStringLiteral("new"));
        QCOMPARE(Shown(w), kSearching);
        QTRY_COMPARE(run.service.RequestCount(kGroupPage), 2);
        run.service.Release(kGroupPage);
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QCOMPARE(Column(w.StringGrid1, 2), (QStringList{u"new-0"_s, u"new-1"_s, u"new-2"_s}));
        QCOMPARE(Column(w.StringGrid1, 1), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        QCOMPARE(w.sStatusBar1->PanelText(3), QStringLiteral("以搜索群数量：3/3"));
        QCOMPARE(LoginRecord.groupBalance, QStringLiteral("97"));
        QCOMPARE(Shown(w), kSearchFinished);
    }

    // An extraction started while a stopped search still waits for its next page: the
    // extraction asks for the rows it saw, and the late page does not appear.
    void extractionWhileAStoppedSearchMayWrite()
    {
        JobRun run(2, 5);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        QSemaphore laterPage;
        run.service.SetReply(kGroupPage, [pages = GroupPages(4, 2), &laterPage](const QStringList& fields) {
            if (fields.value(Offset) != u"0")
                laterPage.tryAcquire(1, 60000);
            return pages(fields);
        });
        run.service.SetReply(kMemberPage, Members());
        run.Search(QStringLiteral("s"));
        QTRY_COMPARE(run.service.RequestCount(kGroupPage), 2);
        QCOMPARE(w.StringGrid1->RowCount(), 3);
        QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QCOMPARE(Shown(w), kExtracting);
        QTRY_COMPARE(run.service.RequestCount(kMemberPage), 1);
        laterPage.release();
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());
        QCOMPARE(run.service.Requests(kMemberPage).value(0).mid(3), (QStringList{u"s-0"_s, u"s-1"_s}));
        QCOMPARE(Column(w.StringGrid1, 2), (QStringList{u"s-0"_s, u"s-1"_s}));
        QCOMPARE(w.nextGroupRow, 3);
        QCOMPARE(LoginRecord.groupBalance, QStringLiteral("98"));
        QCOMPARE(w.StringGrid2->RowCount(), 7);
        QCOMPARE(Shown(w), kExtractionFinished);
    }

    // A search started during an extraction: the extraction keeps the groups it started with,
    // and its button waits for the search before it can start another extraction.
    void searchDuringAnExtraction()
    {
        JobRun run(2, 5);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        run.service.SetReply(kGroupPage, GroupPages(2, 2));
        run.service.SetReply(kMemberPage, Members());
        run.Search(QStringLiteral("first"));
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());

        // Two pages: a total equal to the offset reached still asks for the page at that offset.
        const int firstSearchPages = run.service.RequestCount(kGroupPage);
        QCOMPARE(firstSearchPages, 2);

        run.service.Hold(kMemberPage);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QTRY_COMPARE(run.service.RequestCount(kMemberPage), 1);
        run.service.Hold(kGroupPage);
        run.Search(QStringLiteral("second"));
        QCOMPARE(w.sBitBtn1->text(), QStringLiteral("停止"));
        QVERIFY(!w.sBitBtn2->isEnabled());
        // The second search's first page has arrived and is held.
        QTRY_COMPARE(run.service.RequestCount(kGroupPage), firstSearchPages + 1);
        run.service.Release(kMemberPage);
        QTRY_VERIFY(!w.ExtractionRunning());
        QCOMPARE(w.sBitBtn2->text(), QStringLiteral("提取QQ成员"));
        QVERIFY(!w.sBitBtn2->isEnabled());
        run.service.Release(kGroupPage);
        QTRY_VERIFY(!w.SearchRunning());
        QVERIFY(run.Idle());
        QCOMPARE(Shown(w), (Buttons{u"搜索QQ群"_s, true, u"提取QQ成员"_s, true, u"状态：搜索完成"_s}));
        QCOMPARE(run.service.Requests(kMemberPage).value(0).mid(3),
                 (QStringList{u"first-0"_s, u"first-1"_s}));
        QCOMPARE(Column(w.StringGrid1, 2), (QStringList{u"second-0"_s, u"second-1"_s}));
        QCOMPARE(w.StringGrid2->Cells(3, 6), QStringLiteral("first-1"));
    }
};

QTEST_MAIN(WorkspaceRaceTest)
#include "WorkspaceRaceTest.moc"
