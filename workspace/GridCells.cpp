/*
 * Packs the cells of each row into one heap block and reads them back as strings, as views or in
 * bulk. PackRow lays out new blocks and BlockView decodes them, so a change of layout has to touch
 * both. SetCell overwrites text inside a block when it can; otherwise the row is unpacked, changed
 * and packed again through SetRow. A null block stands for a row without text, so readers test for
 * it before looking inside.
 */
#include "workspace/GridCells.h"

#include "export/GridSnapshot.h"

#include <algorithm>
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
        // Copying into a local avoids reading a char buffer through a pointer of another type.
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
        // Lengths are summed from the first cell on, so `cell` may not exceed Count(). In a
        // two-byte row with lengths 1, 2, 2, cell 2 starts at 4 + 12 + 3 * 2 = 22.
        size_t characters = 0;
        for (int i = 0; i < cell; ++i)
            characters += Length(i);
        return TextStart() + characters * (Wide() ? 2 : 1);
    }
    QString Text(int cell) const
    {
        // Trailing empty cells are not stored, so a column past the count is ordinary and reads as
        // empty.
        if (cell >= Count())
            return {};
        const auto length = static_cast<qsizetype>(Length(cell));
        const char* text = block + Offset(cell);
        if (Wide())
            return QString(reinterpret_cast<const QChar*>(text), length);
        return QString::fromLatin1(text, length);
    }
};

bool IsLatin1(QStringView text)
{
    // A bit above the low eight in any character survives the OR: 0x41 with 0x4E2D gives 0x4E6D,
    // over 0xFF. An empty text leaves 0 and counts as Latin-1.
    char16_t all = 0;
    for (const QChar c : text)
        all |= c.unicode();
    return all <= 0xFF;
}

} // namespace

void GridCells::SetColumns(int columns)
{
    if (columns < m_columns) {
        for (int row = 0; row < StoredRows(); ++row) {
            // Without repacking, the text of the dropped columns would stay in the blocks and come
            // back when the grid is widened again.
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

GridCells::Block GridCells::PackRow(const QStringView* cells, int count)
{
    // Only the tail is cut: "a", "", "b", "" keeps three cells, the inner empty one with length 0,
    // so that later cells keep their column.
    while (count > 0 && cells[count - 1].isEmpty())
        --count;
    if (count == 0)
        return nullptr;
    // One wide cell makes the whole row two-byte. "ab" beside a single Chinese character is 3
    // characters, so the block takes 4 + 8 + 3 * 2 = 18 bytes.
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
        const QStringView cell = cells[i];
        const auto length = static_cast<quint32>(cell.size());
        std::memcpy(out + 4 + 4 * i, &length, sizeof length);
        if (wide) {
            if (length > 0) // an empty view may have no data at all
                std::memcpy(text, cell.data(), length * 2);
            text += length * 2;
        } else {
            for (const QChar c : cell)
                *text++ = static_cast<char>(c.unicode());
        }
    }
    return block;
}

QStringList GridCells::UnpackRow(const Block& row, int columns)
{
    QStringList cells;
    cells.reserve(columns);
    for (int column = 0; column < columns; ++column)
        cells.append(row ? BlockView{row.get()}.Text(column) : QString());
    return cells;
}

void GridCells::CellViews(const Block& row, int firstColumn, int count, QAnyStringView* views)
{
    int stored = 0; // cells of the row from firstColumn on, at most count
    if (row && firstColumn >= 0) {
        const BlockView view{row.get()};
        // With 3 stored cells, firstColumn 2 and count 4, one view is filled and three are left
        // empty. A firstColumn of 5 gives -2, clamped to 0.
        stored = std::clamp(view.Count() - firstColumn, 0, count);
        // Offset is asked only when a cell is there, as it would otherwise read lengths past the
        // stored ones. After that the pointer walks on by each length, without summing again.
        const char* text = row.get() + (stored > 0 ? view.Offset(firstColumn) : 0);
        for (int i = 0; i < stored; ++i) {
            const auto length = static_cast<qsizetype>(view.Length(firstColumn + i));
            if (view.Wide()) {
                views[i] = QStringView(reinterpret_cast<const QChar*>(text), length);
                text += 2 * length;
            } else {
                views[i] = QLatin1StringView(text, length);
                text += length;
            }
        }
    }
    // The caller may reuse `views` from row to row, so the rest is reset, or text of an earlier
    // row would show.
    std::fill(views + stored, views + count, QAnyStringView());
}

GridCells::Block GridCells::Pack(const QStringList& cells) const
{
    const int count = static_cast<int>(std::min<qsizetype>(cells.size(), m_columns));
    // Up to 16 cells need no heap allocation for the views. They point into the strings of
    // `cells`, which outlive the PackRow call.
    QStringView views[16];
    std::vector<QStringView> many;
    QStringView* at = views;
    if (count > 16) {
        many.resize(static_cast<size_t>(count));
        at = many.data();
    }
    for (int i = 0; i < count; ++i)
        at[i] = cells[i];
    return PackRow(at, count);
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
                // An equal length means that no text behind this cell has to move. A two-byte
                // block stays two-byte even when the new text would fit in one, since readers go
                // by the flag.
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
        // An empty cell past the stored rows already reads as empty, so no storage is made for it.
        return;
    }
    // The length or the character width differs, or the cell is not stored yet, so the row gets a
    // new block.
    QStringList cells = Row(row);
    cells[column] = text;
    SetRow(row, cells);
}

void GridCells::SetRow(int row, const QStringList& cells)
{
    if (row < 0)
        return;
    Block packed = Pack(cells);
    // A row without text past the end needs no slot. Within the stored rows the null block goes in
    // and replaces the old text.
    if (!packed && row >= StoredRows())
        return;
    Grow(row + 1);
    m_rows[static_cast<size_t>(row)] = std::move(packed);
}

void GridCells::PutRows(int firstRow, Blocks&& rows)
{
    if (firstRow < 0 || rows.empty())
        return;
    // Rows between the old end and firstRow become null. Null blocks in `rows` are moved in as
    // well and clear the rows they land on.
    Grow(firstRow + static_cast<int>(rows.size()));
    auto at = m_rows.begin() + firstRow;
    for (Block& row : rows)
        *at++ = std::move(row);
    rows.clear();
}

void GridCells::ClearRow(int row)
{
    // The slot stays, so the rows below keep their numbers.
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
    // `ahead` runs eight rows in front of `row` and stops at the end, so short grids are covered
    // too.
    auto ahead = m_rows.begin() + std::min(kAhead, stored);
    const auto end = m_rows.begin() + stored;
    for (auto row = m_rows.begin(); row != end; ++row) {
        if (ahead != end)
            __builtin_prefetch((ahead++)->get());
        const char* block = row->get();
        // Cells are counted from `first`: 5 stored cells with first 3 leave 2, even if the copy
        // has 4 columns. Zero or less means the row has nothing in these columns. `lengths` relies
        // on copy.Columns() staying within kMaxColumns.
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
    // Rows that were never stored are added as empty ones, so the copy still gets `rows` rows.
    copy.AppendEmptyRows(rows - static_cast<int>(stored));
}
