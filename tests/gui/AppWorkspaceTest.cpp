#include "tests/gui/AppFixture.h"

#include "account/TRjjs.h"
#include "ui/Controls.h"
#include "workspace/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>

namespace {

// Builds one grid row in title order: tick, ID, group number, name, introduction. Row 2 gives "2",
// "880002" and "群2", so a value read back tells which row it came from. The group number in column
// 2 must not be empty if a click is to toggle the row.
QStringList Group(const QString& tick, int row)
{
    return {tick, QString::number(row), QString::number(880000 + row), QStringLiteral("群%1").arg(row),
            QStringLiteral("简介")};
}

// The default column 3 lies outside the tick column, which shows that a click anywhere along the
// row counts. The row has to be visible in the viewport for the click to land on it.
void ClickRow(StringGrid* grid, int row, int col = 3)
{
    // Item views receive mouse events on their viewport, so the click goes there and not to the
    // grid widget itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(col, row).center());
}

// The picture the tick cell of `row` shows, and the picture it should show.
bool DrawnAs(TformMain& window, int row, const QPixmap& image)
{
    StringGrid* grid = window.StringGrid1;
    const QRect cell = grid->CellRect(0, row);
    const int x = (cell.left() + cell.left() + cell.width() - image.width()) / 6;
    const int y = (cell.top() + cell.top() + cell.height() - image.height()) / 2;
    // The grab holds just the visible part of the grid, so a row has to be in view before it can
    // be checked. Both images are brought to RGB32 because QImage compares equal only when the
    // formats agree as well as the pixels.
    const QImage shown = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage expected(image.size(), QImage::Format_RGB32);
    // The expected image starts as plain Base colour, so any transparent pixels of the picture
    // blend with the same background the cell should have.
    expected.fill(window.palette().color(QPalette::Base));
    QPainter painter(&expected);
    painter.drawPixmap(0, 0, image);
    painter.end();
    // The cell around the box is plain background too: no text, no row highlight.
    const QColor base = window.palette().color(QPalette::Base);
    // The image comparison is exact: one differing pixel fails it. The extra pixel near the cell's
    // top right corner catches a highlight or text outside the box, which the copied area would
    // miss.
    return shown.copy(x, y, image.width(), image.height()) == expected &&
           shown.pixelColor(cell.right() - 1, cell.top() + 1) == base;
}

} // namespace

class AppWorkspaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    void initialState()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        QCOMPARE(window.centralWidget()->size(), QSize(789, 448));
        // The distance is the sum of the horizontal and vertical offsets, so 2 pixels each way
        // still pass while 3 and 2 do not. The slack leaves room for rounding and window frames.
        QVERIFY((window.frameGeometry().center() - window.screen()->availableGeometry().center())
                    .manhattanLength() <= 4);
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(window.sStatusBar1->PanelText(3), QStringLiteral("已搜索群数量：0/0"));
        QCOMPARE(window.sStatusBar1->PanelText(4), QStringLiteral("以搜索QQ成员数量：0条"));
        QCOMPARE(window.sStatusBar1->Panel(0)->width(), 140);
        QCOMPARE(window.sStatusBar1->Panel(3)->width(), 180);
        // Row counts include the title row: 1000 leaves rows 1 to 999 for groups, and 100 leaves
        // rows 1 to 99 for members.
        QCOMPARE(window.StringGrid1->RowCount(), 1000);
        QCOMPARE(window.StringGrid2->RowCount(), 100);
        QCOMPARE(window.StringGrid1->ColWidth(4), 184);
        QCOMPARE(window.StringGrid2->ColWidth(3), 87);
        QCOMPARE(window.tickedImage.size(), window.untickedImage.size());
        // Titles are written when the window is shown.
        QStringList titles;
        // The titles are read through the header here and through Cells(3, 0) for the second grid
        // below, so both ways of reaching row 0 are covered.
        for (int col = 0; col < 5; ++col)
            titles.append(window.StringGrid1->model()->headerData(col, Qt::Horizontal).toString());
        QCOMPARE(titles, QStringLiteral("勾选 ID号 群号 群名称 群简介").split(u' '));
        QCOMPARE(window.StringGrid2->Cells(3, 0), QStringLiteral("所在群号"));
        QCOMPARE(window.sEdit1->text(), QStringLiteral("多关键字请用空格分开"));
        QCOMPARE(window.sComboBox1->currentText(), QStringLiteral("所有"));
        QCOMPARE(window.sComboBox2->currentText(), QStringLiteral("请选择分类"));
        QCOMPARE(window.sComboBox3->currentText(), QStringLiteral("请选择小分类"));
        QCOMPARE(window.sComboBox4->currentText(), QStringLiteral("所有"));
        // The text "所有" is shown although no list item is selected. Code that reads this box must
        // therefore use its text, since the index of -1 says nothing about the choice.
        QCOMPARE(window.sComboBox4->currentIndex(), -1);
        QVERIFY(window.sRadioButton2->isChecked());
        QCOMPARE(window.sEdit2->text(), QStringLiteral("1"));
        QCOMPARE(window.sEdit3->text(), QStringLiteral("200"));
        QCOMPARE(
            window.sLabel7->text(),
            QStringLiteral("温馨提示：请输入与您销售的产品相关联的关键词,例如您是做股票的，关键词可选择，"
                           "\"股票\",\"牛股\",\"短线\",\"A股\",等关键词。"));
        QCOMPARE(window.sLabel8->palette().color(QPalette::WindowText), QColor(33, 33, 33));
    }

    void actionButtonStates_data()
    {
        // The state is stored as a plain int and cast back to WorkState in the test. The two
        // enabled columns worth watching are few: the search button has to be usable in every
        // state, so just the extraction button gets a column.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("extract");
        QTest::addColumn<bool>("extractEnabled");
        QTest::addColumn<QString>("status");
        using S = TformMain::WorkState;
        QTest::newRow("ready") << int(S::Ready) << "搜索QQ群"
                               << "提取成员QQ号" << false << "状态：准备就绪";
        QTest::newRow("searching") << int(S::Searching) << "停止"
                                   << "提取成员QQ号" << false << "状态：正在搜索";
        QTest::newRow("search stopping") << int(S::SearchStopping) << "搜索QQ群"
                                         << "提取成员QQ号" << true << "状态：正在停止";
        QTest::newRow("search finished") << int(S::SearchFinished) << "搜索QQ群"
                                         << "提取成员QQ号" << true << "状态：搜索完成";
        // The status text is the same as while searching. The two states differ on screen by which
        // of the two buttons reads "停止".
        QTest::newRow("extracting") << int(S::Extracting) << "搜索QQ群"
                                    << "停止" << true << "状态：正在搜索";
        QTest::newRow("extraction stopping") << int(S::ExtractionStopping) << "搜索QQ群"
                                             << "提取QQ成员" << true << "状态：正在停止";
        QTest::newRow("extraction finished") << int(S::ExtractionFinished) << "搜索QQ群"
                                             << "提取QQ成员" << true << "状态：搜索完成";
    }

    void actionButtonStates()
    {
        QFETCH(int, state);
        QFETCH(QString, search);
        QFETCH(QString, extract);
        QFETCH(bool, extractEnabled);
        QFETCH(QString, status);
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        // Each state entered the way the work reaches it.
        using S = TformMain::WorkState;
        const auto target = static_cast<S>(state);
        // The comparison depends on the order of the WorkState enumerators: the extraction states
        // must come after the search states. They are entered from SearchFinished, which leaves
        // the extraction button enabled, as the rows above expect for them.
        if (target >= S::Extracting)
            window.SetWorkState(S::SearchFinished);
        window.SetWorkState(target);
        QCOMPARE(window.sBitBtn1->text(), search);
        QVERIFY(window.sBitBtn1->isEnabled());
        QCOMPARE(window.sBitBtn2->text(), extract);
        QCOMPARE(window.sBitBtn2->isEnabled(), extractEnabled);
        QCOMPARE(window.sLabel8->text(), status);
    }

    void tickToggling_data()
    {
        // Only the exact text "yes" turns into "no". Anything else, including "on", an empty cell
        // and "Yes" with a capital, turns into "yes".
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("ticked") << "yes"
                                << "no";
        QTest::newRow("unticked") << "no"
                                  << "yes";
        QTest::newRow("on") << "on"
                            << "yes";
        QTest::newRow("empty") << ""
                               << "yes";
        QTest::newRow("other case") << "Yes"
                                    << "yes";
    }

    void tickToggling()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        // The row under test sits between two ticked rows, so a toggle that hits a neighbour shows
        // up in the checks at the end.
        window.StringGrid1->AppendRows(
            1, {Group(QStringLiteral("yes"), 1), Group(before, 2), Group(QStringLiteral("yes"), 3)});
        ClickRow(window.StringGrid1, 2);
        QCOMPARE(window.StringGrid1->Cells(0, 2), after);
        QVERIFY(DrawnAs(window, 2, after == u"yes" ? window.tickedImage : window.untickedImage));
        // A click on the grid hands the keyboard focus to sButton1, so the grid does not keep it.
        // A test that sends keys to the grid has to set the focus itself.
        QCOMPARE(window.focusWidget(), static_cast<QWidget*>(window.sButton1));
        // A second click on the row that is already current toggles again.
        ClickRow(window.StringGrid1, 2, 0);
        // After the first click the cell holds exactly "yes" or "no", so the second click gives
        // the other one. A start value of "on" goes to "yes" and then to "no", and never returns
        // to "on".
        QCOMPARE(window.StringGrid1->Cells(0, 2),
                 after == u"yes" ? QStringLiteral("no") : QStringLiteral("yes"));
        QCOMPARE(window.StringGrid1->Cells(0, 1), QStringLiteral("yes"));
        QCOMPARE(window.StringGrid1->Cells(0, 3), QStringLiteral("yes"));
    }

    void rowsWithoutAGroupAndTheTitleRowKeepTheirTicks()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        window.StringGrid1->AppendRows(1, {Group(QStringLiteral("yes"), 1), Group(QStringLiteral("yes"), 2)});
        // Emptying column 2 removes the group number and leaves the tick and the other cells, so
        // it is the missing number alone that makes the click on row 2 do nothing.
        window.StringGrid1->SetCells(2, 2, QString());
        ClickRow(window.StringGrid1, 2);
        QCOMPARE(window.StringGrid1->Cells(0, 2), QStringLiteral("yes"));
        // Row 5 was never filled. Its tick cell has to stay empty and must not become "yes", as an
        // empty tick would in a row that has a group number.
        ClickRow(window.StringGrid1, 5);
        QCOMPARE(window.StringGrid1->Cells(0, 5), QString());

        // The handler is called directly with the title row current, and then the header is really
        // clicked. Neither may overwrite the title "勾选" or change the tick of the first data row.
        window.StringGrid1->SetRow(0);
        window.StringGrid1Click();
        QTest::mouseClick(window.StringGrid1->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          window.StringGrid1->CellRect(2, 0).center());
        QCOMPARE(window.StringGrid1->Cells(0, 0), QStringLiteral("勾选"));
        QCOMPARE(window.StringGrid1->Cells(0, 1), QStringLiteral("yes"));
    }

    // Ctrl+C copies the rows the user selected last, of the group grid (whose click hands the
    // focus on to the export button) or the member grid, without the tick column and without
    // touching a tick; an edit box keeps its own Ctrl+C.
    void ctrlCCopiesTheSelectedRows()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.StringGrid1->AppendRows(1, {Group(QStringLiteral("yes"), 1), Group(QStringLiteral("yes"), 2)});
        window.StringGrid2->AppendRows(1, {{QStringLiteral("20001"), QStringLiteral("女"),
                                            QStringLiteral("33"), QStringLiteral("1001")}});
        ClickRow(window.StringGrid1, 2);
        const QString ticks = window.StringGrid1->Cells(0, 2);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringList(window.StringGrid1->Model().Row(2).mid(1)).join(u'\t') + u'\n');
        QCOMPARE(window.StringGrid1->Cells(0, 2), ticks);

        ClickRow(window.StringGrid2, 1, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("20001\t女\t33\t1001\n"));

        window.sEdit1->setText(QStringLiteral("股票"));
        window.sEdit1->selectAll();
        window.sEdit1->setFocus();
        QTest::keyClick(window.sEdit1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("股票"));
    }

    void keyboardMoveTogglesTheRowMovedTo()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        window.StringGrid1->AppendRows(1, {Group(QStringLiteral("yes"), 1), Group(QStringLiteral("yes"), 2)});
        window.StringGrid1->SetRow(1); // set by the program: no toggle
        QCOMPARE(window.StringGrid1->Cells(0, 1), QStringLiteral("yes"));
        // Key events act on the current cell, so the grid gets the focus and starts from row 1.
        // Key_Down then makes row 2 current, and that row is toggled while the row left behind
        // keeps its tick.
        window.StringGrid1->setFocus();
        QTest::keyClick(window.StringGrid1, Qt::Key_Down);
        QCOMPARE(window.StringGrid1->Row(), 2);
        QCOMPARE(window.StringGrid1->Cells(0, 2), QStringLiteral("no"));
        QCOMPARE(window.StringGrid1->Cells(0, 1), QStringLiteral("yes"));
    }

    void selectAllAfterClearingTicksEveryRow()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        window.StringGrid1->AppendRows(1, {Group(QStringLiteral("no"), 1), Group(QStringLiteral("yes"), 2)});
        // Set by hand, because rows appended straight to the grid are not the search's own work.
        // The value 3 is the row after the two groups, and clearing the list must leave it there.
        window.nextGroupRow = 3;
        QTest::mouseClick(window.sButton8, Qt::LeftButton);
        QCOMPARE(window.StringGrid1->RowCount(), 1000);
        QCOMPARE(window.nextGroupRow, 3);
        QCOMPARE(window.StringGrid1->Cells(1, 0), QStringLiteral("ID号"));
        for (int col = 0; col < 5; ++col)
            QVERIFY(window.StringGrid1->Cells(col, 2).isEmpty());

        QTest::mouseClick(window.sButton7, Qt::LeftButton);
        // Select all writes "yes" even into rows without a group, unlike a click, which skips
        // them. Rows 1 to 999 are all checked, and the title row must stay as it was.
        for (int row = 1; row < 1000; ++row)
            QCOMPARE(window.StringGrid1->Cells(0, row), QStringLiteral("yes"));
        QCOMPARE(window.StringGrid1->Cells(0, 0), QStringLiteral("勾选"));
        QVERIFY(DrawnAs(window, 1, window.tickedImage));
        QVERIFY(DrawnAs(window, 4, window.tickedImage));
    }

    void invertWritesOnEverywhere()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        window.StringGrid1->AppendRows(1, {Group(QStringLiteral("yes"), 1), Group(QStringLiteral("no"), 2)});
        // Three rows are the title and the two groups, so the button has no empty rows to work on
        // in this test.
        window.StringGrid1->SetRowCount(3);
        QTest::mouseClick(window.sButton4, Qt::LeftButton);
        // Both the ticked and the unticked row end up as "on". That text is drawn unticked, and a
        // later click turns it into "yes".
        QCOMPARE(window.StringGrid1->Cells(0, 1), QStringLiteral("on"));
        QCOMPARE(window.StringGrid1->Cells(0, 2), QStringLiteral("on"));
        QCOMPARE(window.StringGrid1->Cells(2, 1), QStringLiteral("880001"));
        QVERIFY(DrawnAs(window, 1, window.untickedImage));
    }

    void onlyExactYesIsDrawnTicked_data()
    {
        QTest::addColumn<QString>("tick");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("YES") << "YES" << false;
        QTest::newRow("yes with a space") << "yes " << false;
        QTest::newRow("no") << "no" << false;
    }

    void onlyExactYesIsDrawnTicked()
    {
        QFETCH(QString, tick);
        QFETCH(bool, ticked);
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        window.show();
        window.StringGrid1->AppendRows(1, {Group(tick, 1)});
        // A selected row keeps its box on plain background.
        window.StringGrid1->selectRow(0);
        QVERIFY(DrawnAs(window, 1, ticked ? window.tickedImage : window.untickedImage));
    }

    void menuEntries()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& window = run.workspace();
        QCOMPARE(window.N2->title(), QStringLiteral("常用工具"));
        QCOMPARE(window.N2->actions(), (QList<QAction*>{window.N1, window.N6, window.N7, window.N8}));
        window.N9->trigger();
        window.N12->trigger();
        // The desktop records calls in order, so index 0 belongs to N9 and index 1 to N12.
        QCOMPARE(run.desktop.calls.size(), 2);
        QCOMPARE(run.desktop.calls[0].text, QStringLiteral("http://mirrowby.example/"));
        QCOMPARE(run.desktop.calls[1].text, QStringLiteral("http://mirrowby.example/video"));
        window.N3->trigger();
        QVERIFY(run.windows.FormRjjs->isVisible());
        // Windows not there yet: nothing happens.
        for (QAction* entry : {window.N1, window.N6, window.N7, window.N8})
            entry->trigger();
        // Still the two calls from N9 and N12: neither N3 nor the four entries in the loop reached
        // the desktop.
        QCOMPARE(run.desktop.calls.size(), 2);
    }

    void webEntriesOpenOnlyWebAddresses()
    {
        // The start text is a list of fields separated by asterisks. One address has no scheme and
        // another is an ftp address.
        AppRun run(
            QStringLiteral("Mirrowby V2.0*群成员提取*-*www.mirrowby.example*ftp://mirrowby.example/v*2.0*"
                           "http://mirrowby.example/update.rar*x*y*z"));
        QVERIFY(run.StartConnected());
        run.workspace().N9->trigger();
        run.workspace().N12->trigger();
        QTest::mouseClick(run.login().sWebLabel3, Qt::LeftButton);
        // Three entries are used but two addresses are opened. Both are the bare www name with the
        // http scheme put in front, and the ftp address is not opened at all.
        QCOMPARE(run.desktop.CallsOf(QStringLiteral("url")).size(), 2);
        for (const ScriptedDesktop::Call& call : run.desktop.CallsOf(QStringLiteral("url")))
            QCOMPARE(call.text, QStringLiteral("http://www.mirrowby.example"));
    }

    void webEntriesWithoutAnAddressDoNothing()
    {
        // The text ends after three fields, and the last of them is a dash, so there is no address
        // for either entry to open.
        AppRun run(QStringLiteral("V2.0*B*-"));
        QVERIFY(run.StartConnected());
        run.workspace().N9->trigger();
        run.workspace().N12->trigger();
        QVERIFY(run.desktop.calls.isEmpty());
    }

    void progressBarMarquee()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        MarqueeProgressBar* bar = run.workspace().sProgressBar1;
        // A maximum of 250 differs from the 100 that QProgressBar starts with, so the last check
        // proves that the earlier range came back and not a default one.
        bar->setRange(0, 250);
        bar->setValue(40);
        bar->SetMarquee(true);
        QVERIFY(bar->Marquee());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0); // the moving, indeterminate style
        bar->SetMarquee(true);       // twice in a row keeps the range to come back to
        bar->SetMarquee(false);
        QVERIFY(!bar->Marquee());
        QCOMPARE(bar->maximum(), 250);
    }

    void closingTheWindowEndsTheProgram()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        // The spy has to be connected before the window closes, since it records just the signals
        // sent after its creation. Exactly one is expected, so a second ending signal fails the
        // test too.
        QSignalSpy ending(&run.login(), &TMainForm::ProgramEnding);
        run.login().hide();
        run.workspace().show();
        run.workspace().close();
        QCOMPARE(ending.size(), 1);
    }
};

// Supplies main() with an application object and runs the class. The moc include after it is
// needed because a class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(AppWorkspaceTest)
#include "AppWorkspaceTest.moc"
