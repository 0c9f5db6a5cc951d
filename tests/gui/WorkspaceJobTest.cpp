// The workspace window's main job against a scripted service on loopback: the category boxes,
// the checks before a start, and a search and an extraction with the captions, states, grids and
// panels they leave.

#include "tests/gui/WorkspaceJobFixture.h"

#include "service/Application.h"
#include "workspace/ResultsJournal.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using namespace WorkspaceJob;

namespace {

// The rows of `table` that the journal's file holds as its other readers see it: committed ones.
qint64 RowsInFile(const QString& path, const char* table)
{
    sqlite3* db = nullptr;
    qint64 rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QByteArray("SELECT coalesce(sum(row_count), 0) FROM ") + table;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            rows = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return rows;
}

// The last row of `grid` whose cell `col` holds something.
int LastFilledRow(StringGrid* grid, int col)
{
    int row = grid->RowCount() - 1;
    while (row > 0 && grid->Cells(col, row).isEmpty())
        --row;
    return row;
}

} // namespace

class WorkspaceJobTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    // The notices column counts picks of 不限 in the category box: each such pick is expected to
    // raise the notice again. 不限 chosen as a sub-category raises none, so the other rows expect 0.
    void categoryBoxes_data()
    {
        QTest::addColumn<QStringList>("picks"); // "2:item" picks a category, "3:item" a sub-category
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("subId");
        QTest::addColumn<int>("subItems");
        QTest::addColumn<QString>("subText");
        QTest::addColumn<int>("notices");
        QTest::newRow("any category") << QStringList{u"2:不限"_s} << "all"
                                      << "0" << 1 << "不限" << 1;
        // The pick in between matters: 不限, 购物, 不限 gives two notices, one for each time 不限 is
        // chosen, and the code ends at "all" again.
        QTest::newRow("any category twice") << QStringList{u"2:不限"_s, u"2:购物"_s, u"2:不限"_s} << "all"
                                            << "0" << 1 << "不限" << 2;
        QTest::newRow("no category") << QStringList{u"2:无分类"_s} << "0"
                                     << "0" << 1 << "不限" << 0;
        QTest::newRow("cars") << QStringList{u"2:车行天下"_s} << "6"
                              << "0" << 96 << "不限" << 0;
        // The 96 sub-items include the leading 不限, and choosing a make changes only the
        // sub-category: the code stays "6" while the ID goes from "0" to "368".
        QTest::newRow("cars, then a make") << QStringList{u"2:车行天下"_s, u"3:宝马"_s} << "6"
                                           << "368" << 96 << "宝马" << 0;
        // Picking the empty item after 旅游 and 驴友 keeps code "15" and its 7 sub-items, but the
        // sub-category still falls back to 不限 with ID "0".
        QTest::newRow("empty item keeps the code") << QStringList{u"2:旅游"_s, u"3:驴友"_s, u"2:"_s} << "15"
                                                   << "0" << 7 << "不限" << 0;
        QTest::newRow("another category resets the sub-category")
            << QStringList{u"2:车行天下"_s, u"3:宝马"_s, u"2:商业金融"_s} << "19"
            << "0" << 13 << "不限" << 0;
        // With nothing chosen before it, the empty item has no code to keep: code and ID stay
        // empty and the second box has no items.
        QTest::newRow("empty item first") << QStringList{u"2:"_s} << ""
                                          << "" << 0 << "" << 0;
    }

    void categoryBoxes()
    {
        QFETCH(QStringList, picks);
        QFETCH(QString, code);
        QFETCH(QString, subId);
        QFETCH(int, subItems);
        QFETCH(QString, subText);
        QFETCH(int, notices);
        JobRun run;
        QVERIFY(run.ok);
        TformMain& w = run.w();
        // The first character selects the box and mid(2) drops it with the colon: "3:宝马" picks 宝马
        // in sComboBox3, and "2:" picks the empty item in sComboBox2.
        for (const QString& pick : picks)
            Pick(pick.startsWith(u'2') ? w.sComboBox2 : w.sComboBox3, pick.mid(2));
        QCOMPARE(w.categoryCode, code);
        QCOMPARE(w.subCategoryId, subId);
        QCOMPARE(w.sComboBox3->count(), subItems);
        QCOMPARE(w.sComboBox3->currentText(), subText);
        const auto messages = run.desktop.Messages();
        QCOMPARE(messages.size(), notices);
        for (const auto& message : messages) {
            QCOMPARE(message.text, QStringLiteral("您选择的群分类为不限，搜索速度有可能较慢，请耐心等待。"));
            QCOMPARE(message.caption, kNotice);
            QCOMPARE(message.buttons, Desktop::Buttons::Ok);
        }
        // Checked for one category only, as a sample of the order: 不限 comes first, then the makes.
        if (code == u"6")
            QCOMPARE(Items(w.sComboBox3).mid(0, 3), (QStringList{u"不限"_s, u"奥迪"_s, u"别克"_s}));
    }

    // Both boxes have a line edit, so a user can type into them. Text that matches no item, even
    // confirmed with Return, must leave the code "1" and sub-category "0" set by the pick of 购物.
    void typedTextChangesNothing()
    {
        JobRun run;
        QVERIFY(run.ok);
        TformMain& w = run.w();
        Pick(w.sComboBox2, QStringLiteral("购物"));
        w.sComboBox2->lineEdit()->selectAll();
        QTest::keyClicks(w.sComboBox2->lineEdit(), QStringLiteral("shop"));
        QTest::keyClick(w.sComboBox2->lineEdit(), Qt::Key_Return);
        w.sComboBox3->lineEdit()->selectAll();
        QTest::keyClicks(w.sComboBox3->lineEdit(), QStringLiteral("pc"));
        QTest::keyClick(w.sComboBox3->lineEdit(), Qt::Key_Return);
        QCOMPARE(w.categoryCode, QStringLiteral("1"));
        QCOMPARE(w.subCategoryId, QStringLiteral("0"));
    }

    void withoutCategoryFileTheSearchIsRefused()
    {
        JobRun run;
        QVERIFY(run.ok);
        TformMain& w = run.w();
        // The file is removed once the window exists but before a category is picked, so the pick
        // itself has to cope with its absence.
        QVERIFY(QFile::remove(Application::CategoryFilePath()));
        // A usable reply is scripted all the same, so the request count of 0 at the end shows that
        // the window held the search back, not that the service had nothing to say.
        run.service.SetReply(kGroupPage, GroupPages(3, 2));
        run.Search(QStringLiteral("股票"), QStringLiteral("购物"));
        // The code still becomes "1" without the file, while the sub-category ID and its list stay
        // empty. A category code alone is therefore not enough to start a search.
        QCOMPARE(w.categoryCode, QStringLiteral("1"));
        QVERIFY(w.subCategoryId.isEmpty());
        QCOMPARE(w.sComboBox3->count(), 0);
        QCOMPARE(run.desktop.MessageTexts(), QStringList{u"请选择群分类,在尝试搜索。"_s});
        QCOMPARE(Shown(w), kReady);
        QCOMPARE(run.service.RequestCount(kGroupPage), 0);
    }

    // Each row leaves out one thing the start needs. The first has keywords but no category, the
    // second a category but no keywords, and the third asks for members with no groups found.
    void startsAreChecked_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<bool>("extract");
        QTest::addColumn<QString>("message");
        QTest::newRow("no category") << ""
                                     << "股票" << false << "请选择群分类,在尝试搜索。";
        QTest::newRow("no keywords") << "商业金融"
                                     << "" << false << "请输入要搜索的关键字！";
        QTest::newRow("extraction before a search")
            << ""
            << "" << true << "您还未搜索QQ群，请搜索后，在尝试提取QQ成员";
    }

    void startsAreChecked()
    {
        QFETCH(QString, category);
        QFETCH(QString, keywords);
        QFETCH(bool, extract);
        QFETCH(QString, message);
        JobRun run;
        QVERIFY(run.ok);
        TformMain& w = run.w();
        if (!category.isEmpty())
            Pick(w.sComboBox2, category);
        w.sEdit1->setText(keywords);
        // The extraction button is disabled before a search; its handler checks all the same.
        extract ? w.sBitBtn2Click() : QTest::mouseClick(w.sBitBtn1, Qt::LeftButton);
        // Comparing the whole list also proves that a refused start gives exactly one message, not
        // one for each missing input.
        QCOMPARE(run.desktop.MessageTexts(), QStringList{message});
        QCOMPARE(run.desktop.Messages().value(0).caption, kNotice);
        QCOMPARE(Shown(w), kReady);
        // The refusal has to come before a worker thread is created, so none may be alive here.
        QCOMPARE(WorkerThread::LiveCount(), 0);
    }

    // Search, finish, extract, finish: captions, states, grids, panels and balances.
    void searchThenExtract()
    {
        // Two groups a page and two groups a member request, so that both the search and the
        // extraction need several requests.
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        // Five groups in pages of two: offsets 0, 2 and 4 return 2, 2 and 1 groups. The next
        // offset, 6, is past the total, so three requests are expected.
        run.service.SetReply(kGroupPage, GroupPages(5, 2));
        run.service.SetReply(kMemberPage, Members());
        // The reply is held before the search starts; otherwise it could arrive before the running
        // state, the 0/0 panel and the empty progress bar are checked.
        run.service.Hold(kGroupPage);
        QCOMPARE(Shown(w), kReady);
        // The index chosen here is what the service must see as "2" in the Scope field of each
        // request.
        w.sComboBox1->setCurrentIndex(2);
        run.Search(QStringLiteral("股票 A股,&#%"));
        Pick(w.sComboBox3, QStringLiteral("投资"));

        QCOMPARE(Shown(w), kSearching);
        QCOMPARE(w.sStatusBar1->PanelText(3), QStringLiteral("以搜索群数量：0/0"));
        QCOMPARE(w.StringGrid1->RowCount(), 2); // the page size, until the first page
        QCOMPARE(w.sProgressBar1->value(), 0);
        run.service.Release(kGroupPage);
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());

        const QList<QStringList> requests = run.service.Requests(kGroupPage);
        QCOMPARE(requests.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(requests[i].size(), 8);
            QCOMPARE(requests[i][Keywords], QStringLiteral("股票 A股,&#%"));
            QCOMPARE(requests[i][Scope], QStringLiteral("2"));
            QCOMPARE(requests[i][Category], QStringLiteral("19"));
            // Chosen after the start: the running search keeps what it started with.
            QCOMPARE(requests[i][SubCategory], QStringLiteral("0"));
            QCOMPARE(requests[i][Offset], QString::number(2 * i));
            // All pages of one search must carry the same key, whatever its value, so the first
            // request serves as the reference.
            QCOMPARE(requests[i][Key], requests[0][Key]);
        }
        // Row 0 is the header, so five groups make 6 rows, and nextGroupRow names the row just
        // after the last one written.
        QCOMPARE(w.StringGrid1->RowCount(), 6);
        QCOMPARE(w.nextGroupRow, 6);
        QCOMPARE(Column(w.StringGrid1, 0), QStringList(5, QStringLiteral("yes")));
        QCOMPARE(Column(w.StringGrid1, 1), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        // Rows count from 1 and the scripted groups from 0, so row 5 holds group 4.
        QCOMPARE(w.StringGrid1->Cells(2, 5), GroupNumber(QStringLiteral("股票 A股,&#%"), 4));
        QCOMPARE(w.StringGrid1->Cells(4, 5), QStringLiteral("简介4"));
        QCOMPARE(w.sStatusBar1->PanelText(3), QStringLiteral("以搜索群数量：5/5"));
        // Five groups are taken off a balance of 100, and the panel and LoginRecord must agree on
        // the 95 left.
        QCOMPARE(w.sStatusBar1->PanelText(1), QStringLiteral("剩余群流量：95"));
        QCOMPARE(LoginRecord.groupBalance, QStringLiteral("95"));
        QCOMPARE(w.sProgressBar1->maximum(), 6);
        QCOMPARE(w.sProgressBar1->value(), 6);
        QVERIFY(DrawnAgain(w.StringGrid1));

        // Untick rows 2 and 4, then extract in batches of 2: rows 1, 3 | 5.
        QTest::mouseClick(w.StringGrid1->viewport(), Qt::LeftButton, {},
                          w.StringGrid1->CellRect(3, 2).center());
        // The click lands in column 3 although the "yes" is in column 0: a click elsewhere in the
        // row is enough to untick it.
        QTest::mouseClick(w.StringGrid1->viewport(), Qt::LeftButton, {},
                          w.StringGrid1->CellRect(3, 4).center());
        run.service.Hold(kMemberPage);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QCOMPARE(Shown(w), kExtracting);
        QVERIFY(w.sProgressBar1->Marquee());
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：0条数据"));
        // The member grid stands at 1000 rows while no reply has come in and is cut to the rows
        // used at the end, 10 below.
        QCOMPARE(w.StringGrid2->RowCount(), 1000);
        run.service.Release(kMemberPage);
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());
        const QList<QStringList> batches = run.service.Requests(kMemberPage);
        QCOMPARE(batches.size(), 2);
        // Group numbers start at field 3; the three fields before them are the same in both
        // requests, as checked below. The unticked rows 2 and 4 appear in neither batch, so row 5
        // is left alone in the second.
        QCOMPARE(batches[0].mid(3), (QStringList{w.StringGrid1->Cells(2, 1), w.StringGrid1->Cells(2, 3)}));
        QCOMPARE(batches[1].mid(3), QStringList{w.StringGrid1->Cells(2, 5)});
        QCOMPARE(batches[0].mid(0, 3), batches[1].mid(0, 3));
        // Three ticked groups with three members each give 9 rows plus the header. Row 2 is
        // therefore the second member, "/1", of the group in row 1, and row 9 the last member of
        // the group in row 5.
        QCOMPARE(w.StringGrid2->RowCount(), 10);
        QCOMPARE(w.StringGrid2->Model().Row(2), (QStringList{w.StringGrid1->Cells(2, 1) + u"/1"_s, u"女"_s,
                                                             u"21"_s, w.StringGrid1->Cells(2, 1)}));
        QCOMPARE(w.StringGrid2->Cells(1, 9), QStringLiteral("男"));
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：9条数据"));
        // The nine members come off a balance of 1000.
        QCOMPARE(w.sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：991"));
        QVERIFY(!w.sProgressBar1->Marquee());
        QCOMPARE(w.sProgressBar1->maximum(), 100);
        QCOMPARE(w.sProgressBar1->value(), 100);
        // The whole run, from search to end of extraction, must not have opened a single message
        // box.
        QVERIFY(run.desktop.calls.isEmpty());
        QVERIFY(DrawnAgain(w.StringGrid2));
    }

    // One batch far larger than one step of the grid: every member lands in its own row, once,
    // in reply order, and the count and the balance cover them all.
    void largeBatchFillsEveryRow()
    {
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        // Large enough for all 10000 members, so the end balance of 15000 shows that each one was
        // counted once.
        LoginRecord.memberBalance = QStringLiteral("25000");
        run.service.SetReply(kGroupPage, GroupPages(2, 2));
        run.service.SetReply(kMemberPage, ManyMembers(5000));
        run.Search(QStringLiteral("大"));
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());

        // Both groups fit in one batch of two, so all 10000 members arrive in a single reply.
        QCOMPARE(run.service.RequestCount(kMemberPage), 1);
        QCOMPARE(w.StringGrid2->RowCount(), 10001);
        const QString groups[] = {w.StringGrid1->Cells(2, 1), w.StringGrid1->Cells(2, 2)};
        // Row 5000 gives group 0 and n = 4999, so 女 and age 20 + 49 = 69; row 5001 gives group 1
        // and starts again at n = 0, 男 and age 20.
        for (int row = 1; row <= 10000; ++row) {
            const QString& group = groups[(row - 1) / 5000];
            const int n = (row - 1) % 5000;
            const QStringList expected{QStringLiteral("%1/%2").arg(group).arg(n), n % 2 ? u"女"_s : u"男"_s,
                                       QString::number(20 + n % 50), group};
            // Only a mismatch is reported, with its row number and contents, and QFAIL then leaves
            // the test at the first wrong row.
            if (w.StringGrid2->Model().Row(row) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("row %1: %2").arg(row).arg(w.StringGrid2->Model().Row(row).join(u' '))));
        }
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：10000条数据"));
        QCOMPARE(LoginRecord.memberBalance, QStringLiteral("15000"));
        QCOMPARE(w.sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：15000"));
        QVERIFY(DrawnAgain(w.StringGrid2));
    }

    // With the results journal on, a page or batch reaches the grid only once the journal's file
    // holds it, while the worker asks for the next one meanwhile; every row comes in order. The
    // test holds the file's write lock while the service answers, so nothing can be kept: the
    // worker asks for every page or batch and the grid stays empty until the lock goes.
    void rowsShownOnlyOnceKept()
    {
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        QVERIFY(QDir().mkpath(Application::DataFolder()));
        w.OpenResultsJournal(u"demo"_s);
        const QString file = ResultsJournal::FilePath(Application::DataFolder());
        run.service.SetReply(kGroupPage, GroupPages(9, 2));
        run.service.SetReply(kMemberPage, Members());
        QStringList early; // rows shown before the file held them
        for (StringGrid* grid : {w.StringGrid1, w.StringGrid2}) {
            const bool groups = grid == w.StringGrid1;
            const auto changed = [&, grid, groups] {
                const int shown = LastFilledRow(grid, groups ? 2 : 0);
                const qint64 kept = RowsInFile(file, groups ? "group_pages" : "member_batches");
                if (kept < shown)
                    early.append(u"%1 shown, %2 kept"_s.arg(shown).arg(kept));
            };
            connect(&grid->Model(), &QAbstractItemModel::dataChanged, this, changed);
            connect(&grid->Model(), &QAbstractItemModel::rowsInserted, this, changed);
        }
        sqlite3* lock = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &lock), SQLITE_OK);
        const auto unlock = qScopeGuard([&] { sqlite3_close(lock); });
        const auto whileLocked = [&](const QString& page, int requests, StringGrid* grid, const auto& start) {
            QCOMPARE(sqlite3_exec(lock, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
            start();
            const auto rollBack =
                qScopeGuard([&] { sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr); });
            QTRY_COMPARE(run.service.RequestCount(page), requests);
            QCoreApplication::processEvents();
            QCOMPARE(LastFilledRow(grid, grid == w.StringGrid1 ? 2 : 0), 0);
        };
        whileLocked(kGroupPage, 5, w.StringGrid1, [&] { run.Search(QStringLiteral("股票")); });
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        whileLocked(kMemberPage, 5, w.StringGrid2, [&] { QTest::mouseClick(w.sBitBtn2, Qt::LeftButton); });
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());
        QVERIFY2(early.isEmpty(), qPrintable(early.join(u"; "_s)));
        QCOMPARE(Column(w.StringGrid1, 1),
                 (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s}));
        QCOMPARE(w.nextMemberRow, 28);
        for (int row = 1; row < 28; ++row)
            QCOMPARE(w.StringGrid2->Cells(3, row), w.StringGrid1->Cells(2, (row - 1) / 3 + 1));
        QCOMPARE(RowsInFile(file, "member_batches"), 27);
        QCOMPARE(LoginRecord.memberBalance, QStringLiteral("973"));
        QVERIFY(run.desktop.calls.isEmpty()); // the journal kept everything: nothing to say
    }

    // A later "on": the notice is shown while the bar shows the last page full (its row number
    // passes the total), and the search ends with the rows written.
    void allowanceNoticeAndFullBar()
    {
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        // Offset 0 gets a total of 2 and both groups. The search still asks for the page at offset
        // 2, since a total equal to the offset does not end it, and that request gets "on".
        run.service.SetReply(kGroupPage, [](const QStringList& fields) {
            return fields.value(Offset) == u"0" ? QStringLiteral("{2}{1*fgf*a*fgf*b}{2*fgf*c*fgf*d}")
                                                : QStringLiteral("on");
        });
        // The -1 values survive if no message ever opens, so the comparisons below would fail
        // instead of passing by chance.
        int shownMaximum = -1;
        int shownValue = -1;
        // The bar has to be read while the notice is open, because the end of the search may
        // change it afterwards. The hook is set before the search so that it cannot miss the
        // notice.
        run.desktop.whileMessageOpen = [&](const ScriptedDesktop::Call&) {
            shownMaximum = w.sProgressBar1->maximum();
            shownValue = w.sProgressBar1->value();
        };
        run.Search(QStringLiteral("满"));
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QCOMPARE(run.desktop.MessageTexts(), QStringList{u"QQ群流量不足，请充值。"_s});
        // With two rows written the next row number is 3, past the total of 2, yet the bar must
        // show 2 of 2.
        QCOMPARE(shownMaximum, 2);
        QCOMPARE(shownValue, 2);
        QCOMPARE(w.StringGrid1->RowCount(), 3);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_MAIN(WorkspaceJobTest)
#include "WorkspaceJobTest.moc"
