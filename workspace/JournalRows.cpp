#include "workspace/JournalRows.h"

#include "service/HttpClient.h"

#include <QAnyStringView>
#include <QStringDecoder>
#include <QStringEncoder>

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

namespace JournalRows {

namespace {

// No cell of a grid comes near this: the longest texts are group introductions from the
// service, whose replies are bounded far below it. A length above it marks damaged bytes.
constexpr quint64 kMaxCellBytes = 16 * 1024 * 1024;

// The longest reply text a packed batch may hold: a reply body has at most kMaxReplyBytes, each
// of which becomes at most one UTF-16 unit, each of those at most three bytes of UTF-8.
constexpr quint64 kMaxReplyTextBytes = 3 * kMaxReplyBytes;

// zstd's fastest level before it gives up ratio for speed: a batch packs in less than half the
// time its rows take to read.
constexpr int kPackLevel = 1;

// Digits of a number kept as its value: below 10^18, so that its value times two plus one fits.
constexpr qsizetype kMaxNumberDigits = 18;

char16_t CodeOf(QChar c)
{
    return c.unicode();
}
char16_t CodeOf(QLatin1Char c)
{
    return c.unicode();
}
char16_t CodeOf(char c)
{
    return static_cast<unsigned char>(c); // a byte of UTF-8 beyond ASCII is no digit either
}

// The value of a cell that is a number written the usual way; nothing for any other cell.
template <typename View> std::optional<quint64> NumberOf(View text)
{
    const qsizetype n = text.size();
    if (n == 0 || n > kMaxNumberDigits || (n > 1 && CodeOf(text[0]) == u'0'))
        return std::nullopt;
    quint64 value = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = CodeOf(text[i]);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The encoders below write through a pointer into room made beforehand: at most
// kMaxHeadBytes for a cell's head, and three bytes of UTF-8 for each UTF-16 unit or Latin-1
// character.
constexpr qsizetype kMaxHeadBytes = 10;

char* WriteVarint(char* at, quint64 value)
{
    while (value >= 0x80) {
        *at++ = static_cast<char>(0x80 | (value & 0x7F));
        value >>= 7;
    }
    *at++ = static_cast<char>(value);
    return at;
}

// UTF-8 of a packed cell; lone surrogates become U+FFFD, as QString::toUtf8 would make them.
char* WriteUtf16(char* at, QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *at++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
            *at++ = static_cast<char>(0xF0 | (c >> 18));
            *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c))
            c = QChar::ReplacementCharacter;
        if (c < 0x800) {
            *at++ = static_cast<char>(0xC0 | (c >> 6));
        } else {
            *at++ = static_cast<char>(0xE0 | (c >> 12));
            *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return at;
}

char* WriteLatin1(char* at, QLatin1StringView text)
{
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            *at++ = byte;
        } else {
            *at++ = static_cast<char>(0xC0 | (c >> 6));
            *at++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return at;
}

// The bytes WriteVarint takes for `value`.
int VarintSize(quint64 value)
{
    int size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

char* WriteCell(char* at, QAnyStringView text)
{
    return text.visit([at](auto view) {
        using View = decltype(view);
        if (const std::optional<quint64> number = NumberOf(view))
            return WriteVarint(at, *number << 1 | 1);
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            qsizetype size = 0;
            for (const char byte : view)
                size += static_cast<unsigned char>(byte) < 0x80 ? 1 : 2;
            return WriteLatin1(WriteVarint(at, static_cast<quint64>(size) << 1), view);
        } else if constexpr (std::is_same_v<View, QStringView>) {
            // One pass over the text: its UTF-8 goes after room for the longest head its length
            // could need, and moves back to where the real head ends.
            char* utf8 = at + VarintSize(static_cast<quint64>(3 * view.size()) << 1);
            const char* end = WriteUtf16(utf8, view);
            const auto length = static_cast<size_t>(end - utf8);
            char* bytes = WriteVarint(at, static_cast<quint64>(length) << 1);
            if (bytes != utf8)
                std::memmove(bytes, utf8, length);
            return bytes + length;
        } else {
            char* bytes = WriteVarint(at, static_cast<quint64>(view.size()) << 1);
            if (!view.isEmpty())
                std::memcpy(bytes, view.data(), static_cast<size_t>(view.size()));
            return bytes + view.size();
        }
    });
}

// The digits of `value` at `text`; the end of them.
char16_t* WriteNumber(quint64 value, char16_t* text)
{
    char16_t digits[kMaxNumberDigits + 2];
    char16_t* first = std::end(digits);
    do {
        *--first = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::copy(first, std::end(digits), text);
}

} // namespace

void Append(QByteArray& out, const GridCells::Blocks& rows, size_t first, size_t count, int firstColumn,
            int columns)
{
    qsizetype used = out.size();
    std::vector<QAnyStringView> row(static_cast<size_t>(columns));
    for (size_t r = first; r < first + count && r < rows.size(); ++r) {
        GridCells::CellViews(rows[r], firstColumn, columns, row.data());
        qsizetype room = 0;
        for (const QAnyStringView cell : row)
            room += kMaxHeadBytes + 3 * cell.size();
        if (out.size() - used < room)
            out.resize(std::max(2 * out.size(), used + room));
        char* at = out.data() + used;
        for (const QAnyStringView cell : row)
            at = WriteCell(at, cell);
        used = at - out.constData();
    }
    out.resize(used);
}

Reader::Reader(QByteArrayView bytes, int columns)
    : m_bytes(bytes), m_columns(columns), m_cells(static_cast<size_t>(columns)),
      m_decoder(QStringDecoder::Utf8)
{
    // UTF-16 never needs more code units than UTF-8 has bytes, and a number never more than two
    // digits for each byte of its varint.
    m_text.resize(static_cast<size_t>(bytes.size()) * 2);
}

bool Reader::Next(const QStringView*& cells)
{
    if (AtEnd())
        return false;
    // Each row is decoded at the start of the buffer: the views of the last row are no longer used.
    char16_t* text = m_text.data();
    for (int c = 0; c < m_columns; ++c) {
        quint64 head = 0;
        for (int shift = 0;; shift += 7) {
            if (m_at >= m_bytes.size() || shift > 63)
                return false;
            const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
            head |= quint64(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                break;
        }
        if (head & 1) {
            const quint64 value = head >> 1;
            if (value >= 1'000'000'000'000'000'000ULL)
                return false;
            char16_t* end = WriteNumber(value, text);
            m_cells[static_cast<size_t>(c)] = QStringView(text, end - text);
            text = end;
            continue;
        }
        const quint64 length = head >> 1;
        if (length > kMaxCellBytes || length > quint64(m_bytes.size() - m_at))
            return false;
        const QByteArrayView bytes = m_bytes.sliced(m_at, static_cast<qsizetype>(length));
        QChar* end = nullptr;
        // Numbers and ages are ASCII: widened without the decoder.
        if (std::all_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) == 0; })) {
            end = reinterpret_cast<QChar*>(std::copy(bytes.begin(), bytes.end(), text));
        } else {
            m_decoder.resetState();
            end = m_decoder.appendToBuffer(reinterpret_cast<QChar*>(text), bytes);
        }
        m_cells[static_cast<size_t>(c)] = QStringView(text, end - reinterpret_cast<QChar*>(text));
        text = reinterpret_cast<char16_t*>(end);
        m_at += static_cast<qsizetype>(length);
    }
    cells = m_cells.data();
    return true;
}

ReplyPacker::ReplyPacker() : m_context(ZSTD_createCCtx()) {}

ReplyPacker::~ReplyPacker()
{
    ZSTD_freeCCtx(m_context);
}

bool ReplyPacker::Pack(const QString& reply, QByteArray& out)
{
    if (!m_context)
        return false;
    m_text.resize(3 * reply.size());
    QStringEncoder encoder(QStringEncoder::Utf8);
    const char* end = encoder.appendToBuffer(m_text.data(), reply);
    const auto size = static_cast<size_t>(end - m_text.constData());
    out.resize(static_cast<qsizetype>(ZSTD_compressBound(size)));
    const size_t packed = ZSTD_compressCCtx(m_context, out.data(), static_cast<size_t>(out.size()),
                                            m_text.constData(), size, kPackLevel);
    if (ZSTD_isError(packed))
        return false;
    out.resize(static_cast<qsizetype>(packed));
    return true;
}

std::optional<QString> UnpackReply(QByteArrayView packed)
{
    const unsigned long long size =
        ZSTD_getFrameContentSize(packed.data(), static_cast<size_t>(packed.size()));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size > kMaxReplyTextBytes)
        return std::nullopt;
    QByteArray text(static_cast<qsizetype>(size), Qt::Uninitialized);
    const size_t made =
        ZSTD_decompress(text.data(), text.size(), packed.data(), static_cast<size_t>(packed.size()));
    if (ZSTD_isError(made) || made != size)
        return std::nullopt;
    return QString::fromUtf8(text);
}

} // namespace JournalRows
