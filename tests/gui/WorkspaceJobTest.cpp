// The workspace window's main job against a scripted service on loopback: the category boxes,
// search and extraction with their stop, the button captions and states, and the races between
// a stopped worker's last reply and the next operation.

#include "tests/gui/AppFixture.h"

#include "service/Application.h"
#include "ui/Controls.h"
#include "workspace/StringGrid.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>

using namespace Qt::StringLiterals;

namespace {

const QString kGroupPage = QStringLiteral("getqun.asp");
const QString kMemberPage = QStringLiteral("getqq.asp");
const QString kNotice = QStringLiteral("提示");

// Field positions of a group page request.
enum GroupField
{
    User,
    Digest,
    Keywords,
    Scope,
    Category,
    SubCategory,
    Key,
    Offset
};

// A group number that tells the keywords and the row apart: "<keywords>-<index>", without the
// commas that would split a member record.
QString GroupNumber(QString keywords, int index)
{
    return QStringLiteral("%1-%2").arg(keywords.remove(u',')).arg(index);
}

// A service that holds `total` groups for any keywords, answering pages of records at the
// requested offset, `pageSize` at most.
ScriptedService::Reply GroupPages(int total, int pageSize)
{
    return [=](const QStringList& fields) {
        const int offset = fields.value(Offset).toInt();
        QString reply = QStringLiteral("{%1}").arg(total);
        for (int i = offset; i < std::min(total, offset + pageSize); ++i)
            reply +=
                QStringLiteral("{%1*fgf*名%2*fgf*简介%2}").arg(GroupNumber(fields.value(Keywords), i)).arg(i);
        return reply;
    };
}

// Three members for every group asked for: QQ numbers "<group>/<n>", sex "1", "2", "1".
ScriptedService::Reply Members()
{
    return [](const QStringList& fields) {
        QString reply;
        for (const QString& group : fields.mid(3))
            for (int n = 0; n < 3; ++n)
                reply += QStringLiteral("{%1/%2,%3,2%2,%1}").arg(group).arg(n).arg(n == 1 ? 2 : 1);
        return reply;
    };
}

struct Buttons
{
    QString search;
    bool searchEnabled;
    QString extract;
    bool extractEnabled;
    QString label;
};

bool operator==(const Buttons& a, const Buttons& b)
{
    return a.search == b.search && a.searchEnabled == b.searchEnabled && a.extract == b.extract &&
           a.extractEnabled == b.extractEnabled && a.label == b.label;
}

char* toString(const Buttons& b)
{
    return QTest::toString(QStringLiteral("%1 %2 | %3 %4 | %5")
                               .arg(b.search, b.searchEnabled ? u"on" : u"off", b.extract,
                                    b.extractEnabled ? u"on" : u"off", b.label));
}

Buttons Shown(TformMain& w)
{
    return {w.sBitBtn1->text(), w.sBitBtn1->isEnabled(), w.sBitBtn2->text(), w.sBitBtn2->isEnabled(),
            w.sLabel8->text()};
}

const Buttons kReady{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, false, u"状态：准备就绪"_s};
const Buttons kSearching{u"停止"_s, true, u"提取成员QQ号"_s, false, u"状态：正在搜索"_s};
const Buttons kSearchStopping{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, true, u"状态：正在停止"_s};
const Buttons kSearchFinished{u"搜索QQ群"_s, true, u"提取成员QQ号"_s, true, u"状态：搜索完成"_s};
const Buttons kExtracting{u"搜索QQ群"_s, true, u"停止"_s, true, u"状态：正在搜索"_s};
const Buttons kExtractionStopping{u"搜索QQ群"_s, true, u"提取QQ成员"_s, true, u"状态：正在停止"_s};
const Buttons kExtractionFinished{u"搜索QQ群"_s, true, u"提取QQ成员"_s, true, u"状态：搜索完成"_s};

// Picks an item of a category box as the user does from its list.
void Pick(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

QStringList Column(const StringGrid* grid, int col)
{
    QStringList cells;
    for (int row = 1; row < grid->RowCount(); ++row)
        cells.append(grid->Cells(col, row));
    return cells;
}

// Members for every group asked for: `perGroup` of them, QQ numbers "<group>/<n>", ages 20 + n % 50.
ScriptedService::Reply ManyMembers(int perGroup)
{
    return [=](const QStringList& fields) {
        QString reply;
        for (const QString& group : fields.mid(3))
            for (int n = 0; n < perGroup; ++n)
                reply += QStringLiteral("{%1/%2,%3,%4,%1}").arg(group).arg(n).arg(1 + n % 2).arg(20 + n % 50);
        return reply;
    };
}

// Whether the grid is drawn again once the rows stop coming: while they pour in, redraws are
// paced, and a grid whose pacing never lets go stays frozen at its first page.
bool DrawnAgain(StringGrid* grid)
{
    int paints = 0;
    struct PaintCounter : QObject
    {
        int& count;
        explicit PaintCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    grid->viewport()->installEventFilter(&counter);
    grid->viewport()->update();
    const bool drawn = QTest::qWaitFor([&] { return grid->updatesEnabled() && paints > 0; }, 10000);
    grid->viewport()->removeEventFilter(&counter);
    return drawn;
}

// The program as the login leaves it: the workspace shown for `demo` with these balances and sizes.
class JobRun : public AppRun
{
public:
    explicit JobRun(int pageSize = 2, int batchSize = 2)
    {
        if (!StartConnected())
            return;
        LoginRecord.userName = QStringLiteral("demo");
        LoginRecord.passwordDigest = QStringLiteral("0123456789abcdef0123456789abcdef");
        LoginRecord.groupBalance = QStringLiteral("100");
        LoginRecord.memberBalance = QStringLiteral("1000");
        LoginRecord.pageSize = pageSize;
        LoginRecord.batchSize = batchSize;
        workspace().show();
        workspace().sStatusBar1->SetPanelText(1, QStringLiteral("剩余群流量：100"));
        workspace().sStatusBar1->SetPanelText(2, QStringLiteral("剩余成员流量：1000"));
        ok = true;
    }
    ~JobRun()
    {
        service.Release(kGroupPage);
        service.Release(kMemberPage);
        WaitForWorkers();
    }

    TformMain& w() { return workspace(); }
    void Search(const QString& keywords, const QString& category = QStringLiteral("商业金融"))
    {
        Pick(w().sComboBox2, category);
        w().sEdit1->setText(keywords);
        QTest::mouseClick(w().sBitBtn1, Qt::LeftButton);
    }
    bool Idle() { return WaitForWorkers() && !w().SearchRunning() && !w().ExtractionRunning(); }

    bool ok = false;
};

} // namespace

class WorkspaceJobTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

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
        QTest::newRow("any category twice") << QStringList{u"2:不限"_s, u"2:购物"_s, u"2:不限"_s} << "all"
                                            << "0" << 1 << "不限" << 2;
        QTest::newRow("no category") << QStringList{u"2:无分类"_s} << "0"
                                     << "0" << 1 << "不限" << 0;
        QTest::newRow("cars") << QStringList{u"2:车行天下"_s} << "6"
                              << "0" << 96 << "不限" << 0;
        QTest::newRow("cars, then a make") << QStringList{u"2:车行天下"_s, u"3:宝马"_s} << "6"
                                           << "368" << 96 << "宝马" << 0;
        QTest::newRow("empty item keeps the code") << QStringList{u"2:旅游"_s, u"3:驴友"_s, u"2:"_s} << "15"
                                                   << "0" << 7 << "不限" << 0;
        QTest::newRow("another category resets the sub-category")
            << QStringList{u"2:车行天下"_s, u"3:宝马"_s, u"2:商业金融"_s} << "19"
            << "0" << 13 << "不限" << 0;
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
        if (code == u"6")
            QCOMPARE(Items(w.sComboBox3).mid(0, 3), (QStringList{u"不限"_s, u"奥迪"_s, u"别克"_s}));
    }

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
        QVERIFY(QFile::remove(Application::CategoryFilePath()));
        run.service.SetReply(kGroupPage, GroupPages(3, 2));
        run.Search(QStringLiteral("股票"), QStringLiteral("购物"));
        QCOMPARE(w.categoryCode, QStringLiteral("1"));
        QVERIFY(w.subCategoryId.isEmpty());
        QCOMPARE(w.sComboBox3->count(), 0);
        QCOMPARE(run.desktop.MessageTexts(), QStringList{u"请选择群分类,在尝试搜索。"_s});
        QCOMPARE(Shown(w), kReady);
        QCOMPARE(run.service.RequestCount(kGroupPage), 0);
    }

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
        QCOMPARE(run.desktop.MessageTexts(), QStringList{message});
        QCOMPARE(run.desktop.Messages().value(0).caption, kNotice);
        QCOMPARE(Shown(w), kReady);
        QCOMPARE(WorkerThread::LiveCount(), 0);
    }

    // Search, finish, extract, finish: captions, states, grids, panels and balances.
    void searchThenExtract()
    {
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        run.service.SetReply(kGroupPage, GroupPages(5, 2));
        run.service.SetReply(kMemberPage, Members());
        run.service.Hold(kGroupPage);
        QCOMPARE(Shown(w), kReady);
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
            QCOMPARE(requests[i][Key], requests[0][Key]);
        }
        QCOMPARE(w.StringGrid1->RowCount(), 6);
        QCOMPARE(w.nextGroupRow, 6);
        QCOMPARE(Column(w.StringGrid1, 0), QStringList(5, QStringLiteral("yes")));
        QCOMPARE(Column(w.StringGrid1, 1), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        QCOMPARE(w.StringGrid1->Cells(2, 5), GroupNumber(QStringLiteral("股票 A股,&#%"), 4));
        QCOMPARE(w.StringGrid1->Cells(4, 5), QStringLiteral("简介4"));
        QCOMPARE(w.sStatusBar1->PanelText(3), QStringLiteral("以搜索群数量：5/5"));
        QCOMPARE(w.sStatusBar1->PanelText(1), QStringLiteral("剩余群流量：95"));
        QCOMPARE(LoginRecord.groupBalance, QStringLiteral("95"));
        QCOMPARE(w.sProgressBar1->maximum(), 6);
        QCOMPARE(w.sProgressBar1->value(), 6);
        QVERIFY(DrawnAgain(w.StringGrid1));

        // Untick rows 2 and 4, then extract in batches of 2: rows 1, 3 | 5.
        QTest::mouseClick(w.StringGrid1->viewport(), Qt::LeftButton, {},
                          w.StringGrid1->CellRect(3, 2).center());
        QTest::mouseClick(w.StringGrid1->viewport(), Qt::LeftButton, {},
                          w.StringGrid1->CellRect(3, 4).center());
        run.service.Hold(kMemberPage);
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QCOMPARE(Shown(w), kExtracting);
        QVERIFY(w.sProgressBar1->Marquee());
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：0条数据"));
        QCOMPARE(w.StringGrid2->RowCount(), 1000);
        run.service.Release(kMemberPage);
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());
        const QList<QStringList> batches = run.service.Requests(kMemberPage);
        QCOMPARE(batches.size(), 2);
        QCOMPARE(batches[0].mid(3), (QStringList{w.StringGrid1->Cells(2, 1), w.StringGrid1->Cells(2, 3)}));
        QCOMPARE(batches[1].mid(3), QStringList{w.StringGrid1->Cells(2, 5)});
        QCOMPARE(batches[0].mid(0, 3), batches[1].mid(0, 3));
        QCOMPARE(w.StringGrid2->RowCount(), 10);
        QCOMPARE(w.StringGrid2->Model().Row(2), (QStringList{w.StringGrid1->Cells(2, 1) + u"/1"_s, u"女"_s,
                                                             u"21"_s, w.StringGrid1->Cells(2, 1)}));
        QCOMPARE(w.StringGrid2->Cells(1, 9), QStringLiteral("男"));
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：9条数据"));
        QCOMPARE(w.sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：991"));
        QVERIFY(!w.sProgressBar1->Marquee());
        QCOMPARE(w.sProgressBar1->maximum(), 100);
        QCOMPARE(w.sProgressBar1->value(), 100);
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
        LoginRecord.memberBalance = QStringLiteral("25000");
        run.service.SetReply(kGroupPage, GroupPages(2, 2));
        run.service.SetReply(kMemberPage, ManyMembers(5000));
        run.Search(QStringLiteral("大"));
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QTest::mouseClick(w.sBitBtn2, Qt::LeftButton);
        QTRY_COMPARE(Shown(w), kExtractionFinished);
        QVERIFY(run.Idle());

        QCOMPARE(run.service.RequestCount(kMemberPage), 1);
        QCOMPARE(w.StringGrid2->RowCount(), 10001);
        const QString groups[] = {w.StringGrid1->Cells(2, 1), w.StringGrid1->Cells(2, 2)};
        for (int row = 1; row <= 10000; ++row) {
            const QString& group = groups[(row - 1) / 5000];
            const int n = (row - 1) % 5000;
            const QStringList expected{QStringLiteral("%1/%2").arg(group).arg(n), n % 2 ? u"女"_s : u"男"_s,
                                       QString::number(20 + n % 50), group};
            if (w.StringGrid2->Model().Row(row) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("row %1: %2").arg(row).arg(w.StringGrid2->Model().Row(row).join(u' '))));
        }
        QCOMPARE(w.sStatusBar1->PanelText(4), QStringLiteral("已搜索QQ成员数量：10000条数据"));
        QCOMPARE(LoginRecord.memberBalance, QStringLiteral("15000"));
        QCOMPARE(w.sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：15000"));
        QVERIFY(DrawnAgain(w.StringGrid2));
    }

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

    // A later "on": the notice is shown while the bar shows the last page full (its row number
    // passes the total), and the search ends with the rows written.
    void allowanceNoticeAndFullBar()
    {
        JobRun run(2, 2);
        QVERIFY(run.ok);
        TformMain& w = run.w();
        run.service.SetReply(kGroupPage, [](const QStringList& fields) {
            return fields.value(Offset) == u"0" ? QStringLiteral("{2}{1*fgf*a*fgf*b}{2*fgf*c*fgf*d}")
                                                : QStringLiteral("on");
        });
        int shownMaximum = -1;
        int shownValue = -1;
        run.desktop.whileMessageOpen = [&](const ScriptedDesktop::Call&) {
            shownMaximum = w.sProgressBar1->maximum();
            shownValue = w.sProgressBar1->value();
        };
        run.Search(QStringLiteral("满"));
        QTRY_COMPARE(Shown(w), kSearchFinished);
        QVERIFY(run.Idle());
        QCOMPARE(run.desktop.MessageTexts(), QStringList{u"QQ群流量不足，请充值。"_s});
        QCOMPARE(shownMaximum, 2);
        QCOMPARE(shownValue, 2);
        QCOMPARE(w.StringGrid1->RowCount(), 3);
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

QTEST_MAIN(WorkspaceJobTest)
#include "WorkspaceJobTest.moc"
