#pragma once

#include "workspace/GridCells.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringView>

#include <optional>
#include <vector>

struct ZSTD_CCtx_s;

// The form in which the results journal keeps grid rows: for each row, each of a fixed number of
// cells as one base-128 varint, followed for text by its UTF-8 bytes. A cell that is a number
// written the usual way (digits, no leading zero, at most 18 of them: QQ numbers, group numbers,
// ages, row numbers) is the varint of its value times two plus one; any other cell is its UTF-8
// length times two, then its bytes. About half the size of the text for a member row, and read
// back without one allocation per cell.
namespace JournalRows {

// Cells firstColumn .. firstColumn + columns - 1 of rows[first .. first + count - 1], appended to
// `out`.
void Append(QByteArray& out, const GridCells::Blocks& rows, size_t first, size_t count, int firstColumn,
            int columns);

// Reads rows back one by one. Every length is checked against the bytes left, so a damaged
// record ends the reading instead of reading past it.
class Reader
{
public:
    Reader(QByteArrayView bytes, int columns);

    // The next row's cells, valid until the next call; false at the end or at damaged bytes.
    bool Next(const QStringView*& cells);
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    int m_columns;
    std::vector<char16_t> m_text;
    std::vector<QStringView> m_cells;
    QStringDecoder m_decoder;
};

// A member batch is kept as the reply its rows were read from: read again by ParseMemberRows, it
// gives the same rows, and it can be written while the extraction reads them. Its UTF-8 is
// compressed by zstd to about a third, half the size of its rows in the form above, and in less
// time than that form takes to write: fewer bytes go through the file. (Text decoded from a reply
// holds no lone surrogate, the one thing UTF-8 cannot keep.)
class ReplyPacker
{
public:
    ReplyPacker();
    ~ReplyPacker();
    ReplyPacker(const ReplyPacker&) = delete;
    ReplyPacker& operator=(const ReplyPacker&) = delete;

    // `reply` packed into `out`, whose memory is used again from call to call; false when the
    // compressor failed (it has no memory).
    bool Pack(const QString& reply, QByteArray& out);

private:
    ZSTD_CCtx_s* m_context;
    QByteArray m_text; // the reply's UTF-8
};

// The reply a packed batch holds; nothing for damaged bytes or a text longer than any reply.
std::optional<QString> UnpackReply(QByteArrayView packed);

} // namespace JournalRows
