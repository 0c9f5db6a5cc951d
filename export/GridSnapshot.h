#pragma once

#include <QAnyStringView>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

// A copy of a few neighbouring columns of a grid, every row in order, made on the UI thread when
// an export starts and read once from start to end by the export worker. It is made for a
// million rows in a few milliseconds: the rows go one after the other into large blocks, each cell
// as its length and its text, one byte per character when the cell allows it, two otherwise.
// There is no index: the worker only ever walks the rows in order.
class GridSnapshot
{
public:
    static constexpr int kMaxColumns = 8;

    GridSnapshot() = default;
    // Holds grid columns firstColumn .. firstColumn + columns - 1 (at most kMaxColumns).
    GridSnapshot(int firstColumn, int columns);

    int FirstColumn() const { return m_firstColumn; }
    int Columns() const { return m_columns; }
    qint64 Rows() const { return m_rows; }
    // Bytes of memory the copy holds.
    size_t Bytes() const { return m_bytes; }

    void AppendEmptyRows(qint64 count);
    // One row: `count` cells (the first ones of the range; the rest are empty), whose texts lie
    // one after the other at `text`, as Latin-1 bytes or, when `wide`, as UTF-16 units.
    void AppendRow(const char* text, bool wide, const quint32* lengths, int count);
    // One row from texts, the first one for the first copied column (tests, benchmarks).
    void AppendCells(const QStringList& cells);

    // Walks the rows in order. The views it hands out stay valid while the copy lives.
    class Reader
    {
    public:
        explicit Reader(const GridSnapshot& snapshot) : m_snapshot(snapshot) {}
        // Moves to the next row; false after the last one.
        bool Next();
        // The index of the current row (0 for the first row of the copy).
        qint64 Row() const { return m_row; }
        // The text of grid column `column` in the current row; empty outside the copied range.
        QAnyStringView Cell(int column) const
        {
            const int index = column - m_snapshot.m_firstColumn;
            return index >= 0 && index < m_snapshot.m_columns ? m_cells[size_t(index)] : QAnyStringView();
        }

    private:
        const GridSnapshot& m_snapshot;
        size_t m_block = 0;
        size_t m_offset = 0;
        qint64 m_row = -1;
        qint64 m_emptyLeft = 0; // rows left of the current run of empty rows
        std::array<QAnyStringView, kMaxColumns> m_cells;
    };

private:
    // Memory for rows; large blocks come from the kernel directly (see GridSnapshot.cpp).
    struct BlockMemory
    {
        size_t capacity;
        void operator()(char* data) const;
    };
    struct Block
    {
        std::unique_ptr<char, BlockMemory> data;
        size_t size = 0;
        size_t capacity() const { return data.get_deleter().capacity; }
    };

    // Room for `bytes` more at the end of the last block, starting a new block when needed.
    char* Reserve(size_t bytes);

    int m_firstColumn = 0;
    int m_columns = 0;
    qint64 m_rows = 0;
    size_t m_bytes = 0;
    std::vector<Block> m_blocks;
    bool m_lastRowEmptyRun = false; // the last record is a run of empty rows that may grow
};
