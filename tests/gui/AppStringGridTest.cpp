#include "workspace/StringGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

// The first cell encodes i, so a row can be traced back to its place in a batch: Member(999)
// starts with "100999".
QStringList Member(int i)
{
    return {QString::number(100000 + i), QStringLiteral("男"), QStringLiteral("25"), QStringLiteral("7788")};
}

} // namespace

class AppStringGridTest : public QObject
{
    Q_OBJECT

private slots:
    void cellsKeepTheirText_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("plain") << QStringList{QStringLiteral("a"), QStringLiteral("bc"),
                                              QStringLiteral("def")};
        QTest::newRow("Chinese") << QStringList{QStringLiteral("群名称"), QStringLiteral("x"),
                                                QStringLiteral("简介😀")};
        // U+00FF is the last Latin-1 character, the upper edge of what fits in one byte.
        QTest::newRow("Latin-1") << QStringList{QStringLiteral("café"), QStringLiteral("ÿ"), QString()};
        QTest::newRow("empty between")
            << QStringList{QString(), QStringLiteral("b"), QString(), QStringLiteral("d")};
        // 70000 characters is more than a 16-bit length can count (65535).
        QTest::newRow("long") << QStringList{QString(70000, u'长'), QString(70000, u'l')};
    }

    void cellsKeepTheirText()
    {
        QFETCH(QStringList, cells);
        GridCells grid(4);
        grid.SetRow(3, cells);
        // value() gives an empty string past the end of the list, so rows with fewer than four
        // cells also check that the missing ones read as empty.
        for (int col = 0; col < 4; ++col)
            QCOMPARE(grid.Cell(col, 3), cells.value(col));
        // Rewrites of other lengths and kinds, one cell at a time.
        grid.SetCell(1, 3, QStringLiteral("中"));
        grid.SetCell(0, 3, QStringLiteral("yes"));
        // Same length as "yes", so this covers an overwrite that leaves the cell's size unchanged.
        grid.SetCell(0, 3, QStringLiteral("no!"));
        QCOMPARE(grid.Cell(0, 3), QStringLiteral("no!"));
        QCOMPARE(grid.Cell(1, 3), QStringLiteral("中"));
        QCOMPARE(grid.Cell(2, 3), cells.value(2));
        QCOMPARE(grid.Cell(3, 3), cells.value(3));
        // Neither a row that was never written nor a column past the width of 4 is an error: both
        // read as empty.
        QCOMPARE(grid.Cell(0, 2), QString());
        QCOMPARE(grid.Cell(9, 3), QString());
    }

    void cellsBeyondTheRowCountAppearWhenItCoversThem()
    {
        StringGrid grid(4, 100);
        grid.SetCells(0, 150, QStringLiteral("x"));
        QCOMPARE(grid.RowCount(), 100);
        QCOMPARE(grid.model()->rowCount(), 99);
        QCOMPARE(grid.Cells(0, 150), QStringLiteral("x"));
        grid.SetRowCount(151);
        QCOMPARE(grid.model()->data(grid.model()->index(149, 0)).toString(), QStringLiteral("x"));
        // A smaller count drops the rows beyond it, with their cells.
        grid.SetRowCount(10);
        // Growing again tells dropped cells from hidden ones: a hidden "x" would reappear here.
        grid.SetRowCount(151);
        QCOMPARE(grid.Cells(0, 150), QString());
        // The title row always remains, so a count of 0 becomes 1.
        grid.SetRowCount(0);
        QCOMPARE(grid.RowCount(), 1);
    }

    void aBatchIsOneInsertion()
    {
        StringGrid grid(4, 100);
        QSignalSpy inserted(grid.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
        QList<QStringList> batch;
        for (int i = 0; i < 1000; ++i)
            batch.append(Member(i));
        grid.AppendRows(50, batch); // rows 50 .. 1049: 50 of them shown already
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 99);   // first new model row: grid row 100
        QCOMPARE(inserted[0][2].toInt(), 1048); // last: grid row 1049
        // Rows 50 to 99 existed already, and their rewrite is reported as one change, not one per
        // row or cell.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(grid.RowCount(), 1050);
        // Batch index 1049 - 50 = 999.
        QCOMPARE(grid.Cells(0, 1049), QStringLiteral("100999"));
        QCOMPARE(grid.Cells(1, 50), QStringLiteral("男"));
    }

    void clearingDataRowsKeepsTitlesAndCount()
    {
        StringGrid grid(4, 3);
        grid.AppendRows(0, {{QStringLiteral("QQ号")}, Member(1), Member(2)});
        grid.ClearDataRows();
        QCOMPARE(grid.RowCount(), 3);
        QCOMPARE(grid.Cells(0, 0), QStringLiteral("QQ号"));
        QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("QQ号"));
        QCOMPARE(grid.Cells(0, 1), QString());
        QCOMPARE(grid.Cells(3, 2), QString());
    }

    void userMovesAreClicks()
    {
        StringGrid grid(4, 5);
        grid.resize(300, 200);
        grid.show();
        grid.AppendRows(1, {Member(1), Member(2), Member(3), Member(4)});
        QSignalSpy clicks(&grid, &StringGrid::Click);
        QCOMPARE(grid.Row(), 0);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(2, 2).center());
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(grid.Row(), 2);
        // Clicking the row that is already current still counts, unlike a key press that stays in
        // the row.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(0, 2).center());
        QCOMPARE(clicks.size(), 2);
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(grid.Row(), 3);
        QCOMPARE(clicks.size(), 3);
        QTest::keyClick(&grid, Qt::Key_Right); // same row: no click
        QCOMPARE(clicks.size(), 3);
        // A move made by code changes the row without emitting Click.
        grid.SetRow(1);
        QCOMPARE(clicks.size(), 3);
        // Below the last row nothing is clicked.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(5, grid.viewport()->height() - 2));
        QCOMPARE(clicks.size(), 3);
        // Whole rows are selected.
        QVERIFY(grid.selectionModel()->isRowSelected(0, QModelIndex()));
    }

    // "复制" copies the selected rows, top to bottom, as tab-separated text of the copied columns;
    // a tab or line break inside a cell would split it and becomes a blank.
    void copiesTheSelectedRows()
    {
        StringGrid grid(4, 6);
        grid.resize(300, 200);
        grid.show();
        grid.AppendRows(1,
                        {Member(1), Member(2), {QStringLiteral("a\tb"), QStringLiteral("c\nd")}, Member(4)});
        QVERIFY(grid.SelectedRowsText().isEmpty());
        for (const int row : {4, 1, 3})
            grid.selectionModel()->select(grid.Model().index(row - 1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QString all = QStringLiteral("100001\t男\t25\t7788\na b\tc d\t\t\n100004\t男\t25\t7788\n");
        QCOMPARE(grid.SelectedRowsText(), all);
        QGuiApplication::clipboard()->clear();
        QAction* copy = grid.findChild<QAction*>(QStringLiteral("copyRows"));
        QVERIFY(copy && grid.actions().contains(copy));
        QCOMPARE(copy->text(), QStringLiteral("复制"));
        QCOMPARE(grid.contextMenuPolicy(), Qt::ActionsContextMenu);
        copy->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), all);
        // Ctrl+C in the grid, and only the copied columns.
        grid.SetCopiedColumns({3, 0});
        QSignalSpy clicks(&grid, &StringGrid::Click);
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("7788\t100001\n\ta b\n7788\t100004\n"));
        QVERIFY(clicks.isEmpty());
    }

    // A cell whose text does not fit shows it whole in a tooltip; one that fits shows none.
    void longCellsShowTheirTextInATooltip()
    {
        StringGrid grid(2, 3);
        grid.resize(300, 200);
        grid.SetColWidth(0, 60);
        grid.SetColWidth(1, 200);
        const QString longText = QStringLiteral("一个名字很长很长很长的QQ群");
        grid.AppendRows(1, {{longText, QStringLiteral("短")}});
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const auto hover = [&](int col) {
            const QPoint at = grid.CellRect(col, 1).center();
            QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid.viewport(), &help);
        };
        hover(0);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longText);
        hover(1);
        QTRY_VERIFY(!QToolTip::isVisible());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(AppStringGridTest)
#include "AppStringGridTest.moc"
