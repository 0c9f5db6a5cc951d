#pragma once

#include <QAnyStringView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

class GridSnapshot;

// The cells of a string grid, kept compactly: one heap block per row that holds any text, with
// the cell lengths up front and the text after them, one byte per character when every
// character fits. A row without text costs one null pointer.
class GridCells
{
    struct BlockDeleter
    {
        void operator()(char* block) const { delete[] block; }
    };

public:
    // One packed row; null for a row without text.
    using Block = std::unique_ptr<char[], BlockDeleter>;
    using Blocks = std::vector<Block>;

    // Packs one row's cells (trailing empty cells are not kept) on any thread, so that rows can
    // be made ready where they are parsed and only handed over where they are shown.
    static Block PackRow(const QStringView* cells, int count);
    // The cells of a packed row, `columns` of them.
    static QStringList UnpackRow(const Block& row, int columns);
    // Cells firstColumn .. firstColumn + count - 1 of a packed row into `views`, without a copy
    // (Latin-1 or UTF-16, as the row is kept); empty past its last cell. Valid as long as the row.
    static void CellViews(const Block& row, int firstColumn, int count, QAnyStringView* views);

    explicit GridCells(int columns) : m_columns(columns) {}

    int Columns() const { return m_columns; }
    // Rows keep their first `columns` cells.
    void SetColumns(int columns);
    // Rows with storage; cells may be stored beyond a grid's row count.
    int StoredRows() const { return static_cast<int>(m_rows.size()); }

    QString Cell(int column, int row) const;
    QStringList Row(int row) const;
    void SetCell(int column, int row, const QString& text);
    // Cells past the end of `cells` become empty.
    void SetRow(int row, const QStringList& cells);
    // Puts packed rows at rows firstRow, firstRow + 1, ... Cells past the grid's columns are not
    // shown.
    void PutRows(int firstRow, Blocks&& rows);
    void ClearRow(int row);
    // Drops every row from `rows` on.
    void Truncate(int rows);
    // Appends rows 0 .. rows - 1 of columns first .. first + copy's column count - 1 to `copy`,
    // block by block, without making a QString.
    void CopyColumns(int rows, GridSnapshot& copy) const;

private:
    Block Pack(const QStringList& cells) const;
    void Grow(int rows);

    int m_columns;
    // Grows block by block: a million rows are never copied to make room for more.
    std::deque<Block> m_rows;
};
