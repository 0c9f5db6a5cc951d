#include "workspace/StringGrid.h"

#include "export/GridSnapshot.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cstring>

// Row block layout: byte 0 flags (bit 0: two bytes per character), byte 1 unused, bytes 2-3 the
// cell count n, then n 32-bit cell lengths in characters, then the text. The header is a
// multiple of 4 bytes, so two-byte text stays aligned.
namespace {

constexpr char kWide = 1;

struct BlockView
{
    const char* block;

    bool Wide() const { return (block[0] & kWide) != 0; }
    int Count() const
    {
        quint16 count;
        std::memcpy(&count, block + 2, sizeof count);
        return count;
    }
    quint32 Length(int cell) const
    {
        quint32 length;
        std::memcpy(&length, block + 4 + 4 * cell, sizeof length);
        return length;
    }
    size_t TextStart() const { return 4 + 4 * static_cast<size_t>(Count()); }
    // Offset of the cell's text in bytes from the block's start.
    size_t Offset(int cell) const
    {
        size_t characters = 0;
        for (int i = 0; i < cell; ++i)
            characters += Length(i);
        return TextStart() + characters * (Wide() ? 2 : 1);
    }
    QString Text(int cell) const
    {
        if (cell >= Count())
            return {};
        const auto length = static_cast<qsizetype>(Length(cell));
        const char* text = block + Offset(cell);
        if (Wide())
            return QString(reinterpret_cast<const QChar*>(text), length);
        return QString::fromLatin1(text, length);
    }
};

bool IsLatin1(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

void GridCells::SetColumns(int columns)
{
    if (columns < m_columns) {
        for (int row = 0; row < StoredRows(); ++row) {
            if (m_rows[static_cast<size_t>(row)])
                m_rows[static_cast<size_t>(row)] = Pack(Row(row).mid(0, columns));
        }
    }
    m_columns = columns;
}

QString GridCells::Cell(int column, int row) const
{
    if (row < 0 || row >= StoredRows() || column < 0)
        return {};
    const char* block = m_rows[static_cast<size_t>(row)].get();
    return block ? BlockView{block}.Text(column) : QString();
}

QStringList GridCells::Row(int row) const
{
    QStringList cells;
    cells.reserve(m_columns);
    const char* block = row >= 0 && row < StoredRows() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
    for (int column = 0; column < m_columns; ++column)
        cells.append(block ? BlockView{block}.Text(column) : QString());
    return cells;
}

GridCells::Block GridCells::Pack(const QStringList& cells) const
{
    int count = static_cast<int>(std::min<qsizetype>(cells.size(), m_columns));
    while (count > 0 && cells[count - 1].isEmpty())
        --count;
    if (count == 0)
        return nullptr;
    bool wide = false;
    size_t characters = 0;
    for (int i = 0; i < count; ++i) {
        characters += static_cast<size_t>(cells[i].size());
        wide = wide || !IsLatin1(cells[i]);
    }
    const size_t start = 4 + 4 * static_cast<size_t>(count);
    Block block(new char[start + characters * (wide ? 2 : 1)]);
    char* out = block.get();
    out[0] = wide ? kWide : 0;
    out[1] = 0;
    const auto count16 = static_cast<quint16>(count);
    std::memcpy(out + 2, &count16, sizeof count16);
    char* text = out + start;
    for (int i = 0; i < count; ++i) {
        const QString& cell = cells[i];
        const auto length = static_cast<quint32>(cell.size());
        std::memcpy(out + 4 + 4 * i, &length, sizeof length);
        if (wide) {
            std::memcpy(text, cell.constData(), length * 2);
            text += length * 2;
        } else {
            for (const QChar c : cell)
                *text++ = static_cast<char>(c.unicode());
        }
    }
    return block;
}

void GridCells::Grow(int rows)
{
    if (rows > StoredRows())
        m_rows.resize(static_cast<size_t>(rows));
}

void GridCells::SetCell(int column, int row, const QString& text)
{
    if (row < 0 || column < 0 || column >= m_columns)
        return;
    if (row < StoredRows()) {
        // Same length and a text the block can hold: overwrite in place (ticks, mostly).
        if (char* block = m_rows[static_cast<size_t>(row)].get()) {
            const BlockView view{block};
            if (column < view.Count() && view.Length(column) == static_cast<quint32>(text.size()) &&
                (view.Wide() || IsLatin1(text)) && !text.isEmpty()) {
                char* at = block + view.Offset(column);
                if (view.Wide()) {
                    std::memcpy(at, text.constData(), static_cast<size_t>(text.size()) * 2);
                } else {
                    for (const QChar c : text)
                        *at++ = static_cast<char>(c.unicode());
                }
                return;
            }
        }
    } else if (text.isEmpty()) {
        return;
    }
    QStringList cells = Row(row);
    cells[column] = text;
    SetRow(row, cells);
}

void GridCells::SetRow(int row, const QStringList& cells)
{
    if (row < 0)
        return;
    Block packed = Pack(cells);
    if (!packed && row >= StoredRows())
        return;
    Grow(row + 1);
    m_rows[static_cast<size_t>(row)] = std::move(packed);
}

void GridCells::ClearRow(int row)
{
    if (row >= 0 && row < StoredRows())
        m_rows[static_cast<size_t>(row)].reset();
}

void GridCells::Truncate(int rows)
{
    if (rows < StoredRows()) {
        m_rows.resize(static_cast<size_t>(std::max(rows, 0)));
        m_rows.shrink_to_fit();
    }
}

void GridCells::CopyColumns(int rows, GridSnapshot& copy) const
{
    const int first = copy.FirstColumn();
    const auto stored = static_cast<std::ptrdiff_t>(std::min(rows, StoredRows()));
    quint32 lengths[GridSnapshot::kMaxColumns];
    // Each row is a block of its own somewhere on the heap: ask for the next ones early, so a
    // million rows do not wait for memory one after another.
    constexpr std::ptrdiff_t kAhead = 8;
    auto ahead = m_rows.begin() + std::min(kAhead, stored);
    const auto end = m_rows.begin() + stored;
    for (auto row = m_rows.begin(); row != end; ++row) {
        if (ahead != end)
            __builtin_prefetch((ahead++)->get());
        const char* block = row->get();
        const int count = block ? std::min(BlockView{block}.Count() - first, copy.Columns()) : 0;
        if (count <= 0) {
            copy.AppendEmptyRows(1);
            continue;
        }
        const BlockView view{block};
        for (int i = 0; i < count; ++i)
            lengths[i] = view.Length(first + i);
        copy.AppendRow(block + view.Offset(first), view.Wide(), lengths, count);
    }
    copy.AppendEmptyRows(rows - static_cast<int>(stored));
}

StringGridModel::StringGridModel(int colCount, int rowCount, QObject* parent)
    : QAbstractTableModel(parent), m_cells(std::max(colCount, 0)), m_rowCount(std::max(rowCount, 1))
{}

void StringGridModel::SetColCount(int count)
{
    count = std::max(count, 0);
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
        beginInsertRows(QModelIndex(), m_rowCount - 1, count - 2);
        m_rowCount = count;
        endInsertRows();
    } else if (count < m_rowCount) {
        beginRemoveRows(QModelIndex(), count - 1, m_rowCount - 2);
        m_rowCount = count;
        m_cells.Truncate(count);
        endRemoveRows();
    } else {
        // Cells written beyond the count are dropped with it, as rows are.
        m_cells.Truncate(count);
    }
}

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
    NotifyRows(firstRow, std::min(end, m_rowCount) - 1);
    if (end > m_rowCount)
        SetRowCount(end);
}

void StringGridModel::FillColumn(int col, int first, int last, const QString& text)
{
    if (col < 0 || col >= ColCount())
        return;
    for (int row = std::max(first, 0); row <= last; ++row)
        m_cells.SetCell(col, row, text);
    NotifyRows(first, last, col, col);
}

void StringGridModel::ClearDataRows()
{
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
    m_keyboardMove = true;
    QTableView::keyPressEvent(event);
    m_keyboardMove = false;
}

void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (m_keyboardMove && current.isValid() && current.row() != previous.row())
        emit Click();
}
