#pragma once

#include "workspace/GridCells.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QTableView>

#include <deque>
#include <functional>
#include <memory>

class GridSnapshot;

// The model behind a StringGrid: row 0 of the grid is its title row and becomes the header, the
// data rows 1 .. row count - 1 are the model's rows 0 .. row count - 2.
class StringGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    StringGridModel(int colCount, int rowCount, QObject* parent = nullptr);

    int ColCount() const { return m_cells.Columns(); }
    void SetColCount(int count);
    int RowCount() const { return m_rowCount; }
    // At least the title row stays. Cells of rows dropped by a smaller count are discarded.
    void SetRowCount(int count);

    QString Cells(int col, int row) const { return m_cells.Cell(col, row); }
    QStringList Row(int row) const { return m_cells.Row(row); }
    void SetCells(int col, int row, const QString& text);
    void SetRow(int row, const QStringList& cells);
    // Writes the rows from `firstRow` on and raises the row count to cover them, if needed:
    // one change notice for the rows already shown and one insertion for the new ones.
    void AppendRows(int firstRow, const QList<QStringList>& rows);
    // The same for rows packed elsewhere (GridCells::PackRow): they are only moved in.
    void AppendRows(int firstRow, GridCells::Blocks&& rows);
    // Writes `text` into column `col` of rows first .. last, with one change notice.
    void FillColumn(int col, int first, int last, const QString& text);
    // Empties every cell of every data row; the row count and the title row stay.
    void ClearDataRows();
    // Columns first .. first + count - 1 of every row, the title row included, for a worker.
    GridSnapshot Snapshot(int first, int count) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void NotifyRows(int first, int last, int firstCol = 0, int lastCol = -1);

    GridCells m_cells;
    int m_rowCount;
};

// A grid of text cells with a fixed title row: whole rows are selected, cells may be written at
// or beyond the row count (they appear once the row count covers them), and a page or batch of
// rows is appended in one model insertion.
class StringGrid : public QTableView
{
    Q_OBJECT

public:
    StringGrid(int colCount, int rowCount, QWidget* parent = nullptr);

    StringGridModel& Model() { return *m_model; }

    int ColCount() const { return m_model->ColCount(); }
    void SetColCount(int count);
    int RowCount() const { return m_model->RowCount(); }
    void SetRowCount(int count) { m_model->SetRowCount(count); }

    QString Cells(int col, int row) const { return m_model->Cells(col, row); }
    void SetCells(int col, int row, const QString& text) { m_model->SetCells(col, row, text); }
    void AppendRows(int firstRow, const QList<QStringList>& rows) { m_model->AppendRows(firstRow, rows); }
    void AppendRows(int firstRow, GridCells::Blocks&& rows)
    {
        m_model->AppendRows(firstRow, std::move(rows));
    }
    void FillColumn(int col, int first, int last, const QString& text)
    {
        m_model->FillColumn(col, first, last, text);
    }
    void ClearDataRows() { m_model->ClearDataRows(); }
    GridSnapshot Snapshot(int first, int count) const;

    // The current row; 0 (the title row) when no data row is current.
    int Row() const;
    void SetRow(int row);

    int ColWidth(int col) const;
    // Width of the cell's text area; the grid line comes on top, as in the layouts.
    void SetColWidth(int col, int width);
    void SetDefaultRowHeight(int height);
    // The cell's area in viewport coordinates (title row: in the header).
    QRect CellRect(int col, int row) const;

    // The columns Ctrl+C and "复制" copy, in order; all of them unless set (a column that shows a
    // picture rather than its text is left out).
    void SetCopiedColumns(const QList<int>& columns) { m_copiedColumns = columns; }
    // The selected data rows, top to bottom, as lines of tab-separated cells of the copied
    // columns; a tab or line break inside a cell becomes a blank.
    QString SelectedRowsText() const;
    // Puts SelectedRowsText on the clipboard (nothing when no row is selected).
    void CopySelectedRows();

    // Runs after the grid has drawn a data cell: painter, cell area, column, grid row.
    std::function<void(QPainter&, const QRect&, int, int)> DrawCell;

signals:
    // The user made a row current: a mouse press on a data cell (also the current one), or a
    // keyboard move to another row.
    void Click();

protected:
    // A cell whose text does not fit shows it whole in a tooltip.
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    StringGridModel* m_model;
    bool m_keyboardMove = false;
    QList<int> m_copiedColumns; // empty: every column
};

// Ctrl+C in `window` copies the selected rows of the one of `grids` whose selection the user changed
// last (the first until then), wherever the focus is, unless an edit box takes the key itself: a
// click on a group row hands the focus on to the export button.
void CopyRowsWithCtrlC(QWidget* window, const QList<StringGrid*>& grids);
