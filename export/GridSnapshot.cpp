#include "export/GridSnapshot.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <sys/mman.h>

// Record layout, one record per row or run of empty rows:
//   header byte: bit 7 set: a run of empty rows, its count follows as 8 bytes;
//                otherwise bits 0-3 are the cell count n.
//   n lengths, 7 bits per byte, low group first, each (characters << 1) | two-bytes-per-character;
//   the n texts in order, a two-byte text starting at an even offset of its block.
namespace {

constexpr unsigned char kEmptyRun = 0x80;
constexpr size_t kRunBytes = 1 + sizeof(qint64);
// The first block suits a small grid; the later ones are large enough that a million rows take
// a few of them.
constexpr size_t kFirstBlockBytes = size_t(64) << 10;
constexpr size_t kLargeBlockBytes = size_t(2) << 20;
constexpr size_t kMaxLengthBytes = 5;

// Large blocks are mapped straight from the kernel, aligned to and asking for transparent huge
// pages: the copy is made while the UI thread waits, and at a million rows the first touch of
// thousands of small pages, one fault each, costs more than copying the text.
char* MapLarge(size_t capacity)
{
    void* mapped = ::mmap(nullptr, capacity + kLargeBlockBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~uintptr_t(kLargeBlockBytes - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const uintptr_t end = start + capacity + kLargeBlockBytes;
    if (end > aligned + capacity)
        ::munmap(reinterpret_cast<void*>(aligned + capacity), end - (aligned + capacity));
    ::madvise(reinterpret_cast<void*>(aligned), capacity, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

char* PutLength(char* out, quint32 value)
{
    while (value >= 0x80) {
        *out++ = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<char>(value);
    return out;
}

const char* GetLength(const char* in, quint32& value)
{
    value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*in++);
        value |= quint32(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return in;
    }
}

bool FitsLatin1(const char16_t* text, size_t length)
{
    char16_t all = 0;
    for (size_t i = 0; i < length; ++i)
        all |= text[i];
    return all <= 0xFF;
}

} // namespace

void GridSnapshot::BlockMemory::operator()(char* data) const
{
    if (capacity >= kLargeBlockBytes)
        ::munmap(data, capacity);
    else
        delete[] data;
}

GridSnapshot::GridSnapshot(int firstColumn, int columns)
    : m_firstColumn(std::max(firstColumn, 0)), m_columns(std::clamp(columns, 0, kMaxColumns))
{}

char* GridSnapshot::Reserve(size_t bytes)
{
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size < bytes) {
        size_t capacity = m_blocks.empty() ? kFirstBlockBytes : kLargeBlockBytes;
        if (bytes > capacity) // one row larger than a block: a block of whole large pages
            capacity = (bytes + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1);
        char* data = capacity >= kLargeBlockBytes ? MapLarge(capacity) : new char[capacity];
        m_blocks.push_back({std::unique_ptr<char, BlockMemory>(data, BlockMemory{capacity}), 0});
        m_bytes += capacity;
    }
    Block& last = m_blocks.back();
    return last.data.get() + last.size;
}

void GridSnapshot::AppendEmptyRows(qint64 count)
{
    if (count <= 0)
        return;
    m_rows += count;
    if (m_lastRowEmptyRun) {
        Block& last = m_blocks.back();
        char* at = last.data.get() + last.size - sizeof(qint64);
        qint64 run;
        std::memcpy(&run, at, sizeof run);
        run += count;
        std::memcpy(at, &run, sizeof run);
        return;
    }
    char* out = Reserve(kRunBytes);
    out[0] = static_cast<char>(kEmptyRun);
    std::memcpy(out + 1, &count, sizeof count);
    m_blocks.back().size += kRunBytes;
    m_lastRowEmptyRun = true;
}

void GridSnapshot::AppendRow(const char* text, bool wide, const quint32* lengths, int count)
{
    count = std::min(count, m_columns);
    // Trailing empty cells say nothing; a row without text is an empty row.
    while (count > 0 && lengths[count - 1] == 0)
        --count;
    if (count <= 0) {
        AppendEmptyRows(1);
        return;
    }
    size_t need = 1 + kMaxLengthBytes * size_t(count);
    for (int i = 0; i < count; ++i)
        need += size_t(lengths[i]) * (wide ? 2 : 1) + 1;
    char* const start = Reserve(need);
    Block& block = m_blocks.back();
    char* out = start;
    *out++ = static_cast<char>(count);
    // Lengths first; a two-byte cell whose characters all fit one byte is kept narrow.
    bool narrow[kMaxColumns];
    const char* cell = text;
    for (int i = 0; i < count; ++i) {
        narrow[i] = !wide || FitsLatin1(reinterpret_cast<const char16_t*>(cell), lengths[i]);
        out = PutLength(out, (lengths[i] << 1) | (narrow[i] ? 0u : 1u));
        cell += size_t(lengths[i]) * (wide ? 2 : 1);
    }
    cell = text;
    for (int i = 0; i < count; ++i) {
        const size_t length = lengths[i];
        if (!wide) {
            std::memcpy(out, cell, length);
            out += length;
            cell += length;
            continue;
        }
        if (narrow[i]) {
            const auto* units = reinterpret_cast<const char16_t*>(cell);
            for (size_t c = 0; c < length; ++c)
                out[c] = static_cast<char>(units[c]);
            out += length;
        } else {
            if ((block.size + size_t(out - start)) % 2)
                *out++ = 0;
            std::memcpy(out, cell, length * 2);
            out += length * 2;
        }
        cell += length * 2;
    }
    block.size += size_t(out - start);
    ++m_rows;
    m_lastRowEmptyRun = false;
}

void GridSnapshot::AppendCells(const QStringList& cells)
{
    const QString joined = cells.mid(0, m_columns).join(QString());
    std::vector<quint32> lengths;
    for (const QString& cell : cells.mid(0, m_columns))
        lengths.push_back(quint32(cell.size()));
    AppendRow(reinterpret_cast<const char*>(joined.utf16()), true, lengths.data(), int(lengths.size()));
}

bool GridSnapshot::Reader::Next()
{
    m_cells.fill(QAnyStringView());
    if (m_emptyLeft > 0) {
        --m_emptyLeft;
        ++m_row;
        return true;
    }
    const std::vector<Block>& blocks = m_snapshot.m_blocks;
    while (m_block < blocks.size() && m_offset >= blocks[m_block].size) {
        ++m_block;
        m_offset = 0;
    }
    if (m_block >= blocks.size())
        return false;
    const char* const base = blocks[m_block].data.get();
    const char* in = base + m_offset;
    const auto header = static_cast<unsigned char>(*in++);
    ++m_row;
    if (header & kEmptyRun) {
        qint64 run;
        std::memcpy(&run, in, sizeof run);
        m_emptyLeft = run - 1;
        m_offset += kRunBytes;
        return true;
    }
    const int count = header & 0x0F;
    quint32 lengths[kMaxColumns];
    for (int i = 0; i < count; ++i)
        in = GetLength(in, lengths[i]);
    for (int i = 0; i < count; ++i) {
        const qsizetype length = lengths[i] >> 1;
        if (lengths[i] & 1) {
            if ((in - base) % 2)
                ++in;
            m_cells[size_t(i)] = QStringView(reinterpret_cast<const char16_t*>(in), length);
            in += length * 2;
        } else {
            m_cells[size_t(i)] = QLatin1StringView(in, length);
            in += length;
        }
    }
    m_offset = size_t(in - base);
    return true;
}
