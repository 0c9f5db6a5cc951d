#include "workspace/StringGrid.h"

#include "export/GridSnapshot.h"
#include "ui/Fonts.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <cstring>
#include <memory>

// The title row is part of m_rowCount, so 100 gives 99 data rows and 1 gives none; smaller counts
// are raised to 1.
StringGridModel::StringGridModel(int colCount, int rowCount, QObject* parent)
    : QAbstractTableModel(parent), m_cells(std::max(colCount, 0)), m_rowCount(std::max(rowCount, 1))
{}

void StringGridModel::SetColCount(int count)
{
    count = std::max(count, 0);
    // A model reset makes attached views drop their current index and selection, so an unchanged
    // count must not cause one.
    if (count == ColCount())
        return;
    beginResetModel();
    m_cells.SetColumns(count);
    endResetModel();
}

void StringGridModel::SetRowCount(int count)
{
    count = std::max(count, 1);
    if (count > m_rowCount) {
        // Model rows are one below grid rows: growing from 5 to 8 inserts model rows 4 to 6 behind
        // the existing 0 to 3.
        beginInsertRows(QModelIndex(), m_rowCount - 1, count - 2);
        m_rowCount = count;
        endInsertRows();
    } else if (count < m_rowCount) {
        // Shrinking from 8 to 5 removes model rows 4 to 6. Count and cells change between the
        // begin and end calls, as Qt demands of a model.
        beginRemoveRows(QModelIndex(), count - 1, m_rowCount - 2);
        m_rowCount = count;
        m_cells.Truncate(count);
        endRemoveRows();
    } else {
        // Cells written beyond the count are dropped with it, as rows are.
        m_cells.Truncate(count);
    }
}

// Splits changed grid rows between the header signal and the data signal; a negative lastCol means
// the last column. Rows beyond the count are cut off because they have no model index. With a
// count of 10, rows 0 to 12 give one header notice and a data notice for model rows 0 to 8.
void StringGridModel::NotifyRows(int first, int last, int firstCol, int lastCol)
{
    if (lastCol < 0)
        lastCol = ColCount() - 1;
    if (first == 0 && last >= 0 && firstCol <= lastCol)
        emit headerDataChanged(Qt::Horizontal, firstCol, lastCol);
    first = std::max(first, 1);
    last = std::min(last, m_rowCount - 1);
    if (first <= last && firstCol <= lastCol)
        emit dataChanged(index(first - 1, firstCol), index(last - 1, lastCol), {Qt::DisplayRole});
}

void StringGridModel::SetCells(int col, int row, const QString& text)
{
    m_cells.SetCell(col, row, text);
    NotifyRows(row, row, col, col);
}

void StringGridModel::SetRow(int row, const QStringList& cells)
{
    m_cells.SetRow(row, cells);
    NotifyRows(row, row);
}

void StringGridModel::AppendRows(int firstRow, const QList<QStringList>& rows)
{
    if (rows.isEmpty() || firstRow < 0)
        return;
    const int end = firstRow + static_cast<int>(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        m_cells.SetRow(firstRow + i, rows[i]);
    // Rows already shown are announced before the count grows. With a count of 10, five rows from
    // row 8 on change grid rows 8 and 9 and then insert 10 to 12. If firstRow lies beyond the
    // count, the clamped range is empty and only the insertion is announced.
    NotifyRows(firstRow, std::min(end, m_rowCount) - 1);
    if (end > m_rowCount)
        SetRowCount(end);
}

void StringGridModel::AppendRows(int firstRow, GridCells::Blocks&& rows)
{
    if (rows.empty() || firstRow < 0)
        return;
    // The size must be read before the next statement moves the rows away.
    const int end = firstRow + static_cast<int>(rows.size());
    m_cells.PutRows(firstRow, std::move(rows));
    NotifyRows(firstRow, std::min(end, m_rowCount) - 1);
    if (end > m_rowCount)
        SetRowCount(end);
}

void StringGridModel::FillColumn(int col, int first, int last, const QString& text)
{
    if (col < 0 || col >= ColCount())
        return;
    // With last below first, as in a grid that holds only its title row, nothing is written and no
    // notice goes out.
    for (int row = std::max(first, 0); row <= last; ++row)
        m_cells.SetCell(col, row, text);
    NotifyRows(first, last, col, col);
}

void StringGridModel::ClearDataRows()
{
    // Goes by the stored rows, not the row count, so text written ahead of the count is emptied
    // too.
    for (int row = 1; row < m_cells.StoredRows(); ++row)
        m_cells.ClearRow(row);
    NotifyRows(1, m_rowCount - 1);
}

GridSnapshot StringGridModel::Snapshot(int first, int count) const
{
    GridSnapshot copy(first, count);
    m_cells.CopyColumns(m_rowCount, copy);
    return copy;
}

int StringGridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : m_rowCount - 1;
}

int StringGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColCount();
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_cells.Cell(index.column(), index.row() + 1);
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return m_cells.Cell(section, 0);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

namespace {

// Draws a cell as text, then lets the grid's owner draw over it.
class StringGridDelegate : public QStyledItemDelegate
{
public:
    explicit StringGridDelegate(StringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (m_grid->DrawCell) {
            // The owner may change pen, brush or font in DrawCell; save and restore keep that from
            // reaching the cells painted next.
            painter->save();
            m_grid->DrawCell(*painter, option.rect, index.column(), index.row() + 1);
            painter->restore();
        }
    }

private:
    StringGrid* m_grid;
};

} // namespace

StringGrid::StringGrid(int colCount, int rowCount, QWidget* parent)
    : QTableView(parent), m_model(new StringGridModel(colCount, rowCount, this))
{
    // Eleven-digit QQ numbers in a 69-pixel column: the figures come from the narrow face.
    setFont(FigureFont());
    setModel(m_model);
    setItemDelegate(new StringGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setMinimumSectionSize(1);
    titles->setStretchLastSection(false);
    SetDefaultRowHeight(17);

    // The context menu's "复制" copies the selected rows (Ctrl+C: CopyRowsWithCtrlC and the
    // grid's own key handling); a click stays a click.
    auto* copy = new QAction(QStringLiteral("复制"), this);
    copy->setObjectName(QStringLiteral("copyRows"));
    connect(copy, &QAction::triggered, this, &StringGrid::CopySelectedRows);
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString StringGrid::SelectedRowsText() const
{
    QList<int> columns = m_copiedColumns;
    if (columns.isEmpty()) {
        for (int col = 0; col < ColCount(); ++col)
            columns.append(col);
    }
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row() + 1);
    std::sort(rows.begin(), rows.end());
    QString text;
    for (const int row : rows) {
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                text += u'\t';
            QString cell = Cells(columns[i], row);
            for (QChar& c : cell) {
                if (c == u'\t' || c == u'\r' || c == u'\n')
                    c = u' ';
            }
            text += cell;
        }
        text += u'\n';
    }
    return text;
}

void StringGrid::CopySelectedRows()
{
    const QString text = SelectedRowsText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool StringGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.isValid() ? index.data().toString() : QString();
    const QRect cell = visualRect(index);
    // The room the delegate gives the text: the cell less a margin on each side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > cell.width() - 2 * margin)
        QToolTip::showText(help->globalPos(), text, viewport(), cell);
    else
        QToolTip::hideText();
    return true;
}

GridSnapshot StringGrid::Snapshot(int first, int count) const
{
    return m_model->Snapshot(first, count);
}

void StringGrid::SetColCount(int count)
{
    m_model->SetColCount(count);
}

int StringGrid::Row() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : 0;
}

void StringGrid::SetRow(int row)
{
    if (row <= 0 || row >= RowCount()) {
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(m_model->index(row - 1, 0));
}

int StringGrid::ColWidth(int col) const
{
    // Takes off the pixel that SetColWidth adds: a width set to 33 makes a section of 34 and reads
    // back as 33.
    return columnWidth(col) - 1;
}

void StringGrid::SetColWidth(int col, int width)
{
    setColumnWidth(col, width + 1);
}

void StringGrid::SetDefaultRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height + 1);
    horizontalHeader()->setFixedHeight(height + 1);
}

QRect StringGrid::CellRect(int col, int row) const
{
    if (row == 0) {
        const QHeaderView* titles = horizontalHeader();
        return {titles->sectionViewportPosition(col), 0, titles->sectionSize(col), titles->height()};
    }
    return visualRect(m_model->index(row - 1, col));
}

void StringGrid::mousePressEvent(QMouseEvent* event)
{
    // A press below the last row or beside the last column leaves current row and selection.
    if (!indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        return;
    }
    // The base class moves the current row first, so a Click handler that calls Row() gets the
    // pressed row.
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Click();
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a click as well.
    mousePressEvent(event);
}

void StringGrid::keyPressEvent(QKeyEvent* event)
{
    // The view's own Ctrl+C copies one cell.
    if (event->matches(QKeySequence::Copy)) {
        CopySelectedRows();
        event->accept();
        return;
    }
    m_keyboardMove = true;
    QTableView::keyPressEvent(event);
    m_keyboardMove = false;
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // Moving sideways within a row is no Click. Without a previous row its number is -1, so the
    // first key move into the grid counts.
    if (m_keyboardMove && current.isValid() && current.row() != previous.row())
        emit Click();
}

void CopyRowsWithCtrlC(QWidget* window, const QList<StringGrid*>& grids)
{
    auto* shortcut = new QShortcut(QKeySequence::Copy, window);
    shortcut->setContext(Qt::WindowShortcut);
    const auto last = std::make_shared<QPointer<StringGrid>>(grids.value(0));
    for (StringGrid* grid : grids) {
        QObject::connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, grid,
                         [last, grid] { *last = grid; });
    }
    QObject::connect(shortcut, &QShortcut::activated, window, [last] {
        if (*last)
            (*last)->CopySelectedRows();
    });
}
