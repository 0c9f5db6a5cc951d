#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Line-list text files, as the number-list tools and the text export read and write them: a line
// ends at CR LF, a lone CR or a lone LF; a line end at the very end adds no empty line; other empty
// lines remain; reading stops at the first NUL byte; bytes are taken as they are (GBK), nothing is
// trimmed. Written lists have CR LF after every line, the last one too.

// Line positions are held in 32 bits, which keeps the index of a list at 4 bytes a line. A larger
// file is refused before anything is read.
inline constexpr qint64 kMaxLineListFileBytes = 0xFFFF'FFFFLL;

// A list file that could not be read or written: which file, and the system's reason.
class ListFileError : public std::runtime_error
{
public:
    enum class Kind
    {
        Read,
        Write,
        TooLarge, // over kMaxLineListFileBytes: refused before it is read
    };
    ListFileError(Kind kind, const QString& path, const QString& reason);
    // A file of `size` bytes (or at least that many) over kMaxLineListFileBytes.
    static ListFileError TooLarge(const QString& path, qint64 size);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }
    // For TooLarge: the file's size, or the bytes read before it passed the limit.
    qint64 size() const { return m_size; }

private:
    Kind m_kind;
    qint64 m_size = -1;
    QString m_path;
    QString m_reason;
};

// The message a window shows for it.
QString ListFileErrorMessage(const ListFileError& error);
// The one-line message of mirrowby-lists for it.
QString ListFileErrorLine(const ListFileError& error);

// The file's bytes up to its first NUL byte, a large file read in parts on up to `threads`
// threads. Throws ListFileError.
QByteArray ReadListFile(const QString& path, int threads = 1);

// The first CR or LF in [p, end), or `end`.
inline const char* FindLineEnd(const char* p, const char* end)
{
#ifdef __SSE2__
    // Sixteen bytes a step: most lists are of short lines, found in the first step.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int ends =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (ends != 0)
            return p + __builtin_ctz(static_cast<unsigned>(ends));
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Calls `line(begin, length, crlf)` for every line of `text` in order; `crlf` tells that the line
// is followed by CR LF in `text`. `text` must hold no NUL byte (ReadListFile cuts there).
template <typename F> void ForEachLine(QByteArrayView text, F&& line)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* const q = FindLineEnd(p, end);
        const bool crlf = q + 1 < end && q[0] == '\r' && q[1] == '\n';
        line(p, q - p, crlf);
        if (q == end)
            break;
        p = q + (crlf ? 2 : 1);
    }
}

qsizetype CountLines(QByteArrayView text);

// The longest start of `text` that is already in written form: whole lines, each followed by
// CR LF, no other CR or LF, at most `maxLines` of them. Found 64 bytes a step, so that lists the
// tools wrote themselves pass through without a look at each line.
struct CrLfRun
{
    qsizetype bytes = 0;
    qint64 lines = 0;
};
CrLfRun LeadingCrLfLines(QByteArrayView text, qint64 maxLines);

// Whether `c` ends a line where it stands in a list's bytes: CR, LF, or the NUL after the last byte.
inline bool EndsLine(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

// A list read whole: one buffer and the position of each line in it, no copy per line. A line's
// length is found from its end (the bytes hold no NUL, and the buffer has one after its end).
class LineList
{
public:
    LineList() = default;
    // `bytes` must hold no NUL byte and at most kMaxLineListFileBytes bytes. The index is found
    // on `threads` threads, each taking an equal part of the bytes.
    explicit LineList(QByteArray bytes, int threads = 1);
    // Read and indexed on up to `threads` threads, as many as the file's size is worth
    // (ListThreads). Throws ListFileError.
    static LineList Read(const QString& path, int threads = 1);

    qsizetype Count() const { return static_cast<qsizetype>(m_starts.size()); }
    QByteArrayView Line(qsizetype index) const { return LineAt(m_starts[static_cast<size_t>(index)]); }
    // The line that starts at `start`.
    QByteArrayView LineAt(quint32 start) const
    {
        const char* const begin = m_bytes.constData() + start;
        const char* end = begin;
        while (!EndsLine(*end))
            ++end;
        return {begin, end - begin};
    }
    const QByteArray& Bytes() const { return m_bytes; }
    // Where each line starts, in list order; sorted or thinned in place by the duplicate filter.
    // 4 bytes a line: a list of QQ numbers costs a third of its file again.
    std::vector<quint32>& Starts() { return m_starts; }
    const std::vector<quint32>& Starts() const { return m_starts; }

private:
    QByteArray m_bytes;
    std::vector<quint32> m_starts;
};
