#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>
#include <vector>

// Line-list text files, as the number-list tools and the text export read and write them: a line
// ends at CR LF, a lone CR or a lone LF; a line end at the very end adds no empty line; other empty
// lines remain; reading stops at the first NUL byte; bytes are taken as they are (GBK), nothing is
// trimmed. Written lists have CR LF after every line, the last one too.

// Line positions are held in 32 bits, which keeps the index of a list at 8 bytes a line: a list of
// QQ numbers then needs less than its file again. A larger file is refused before anything is read.
inline constexpr qint64 kMaxLineListFileBytes = 0xFFFF'FFFFLL;

// A list file that could not be read or written: which file, and the system's reason.
class ListFileError : public std::runtime_error
{
public:
    enum class Kind
    {
        Read,
        Write
    };
    ListFileError(Kind kind, const QString& path, const QString& reason);

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_path;
    QString m_reason;
};

// The message a window shows for it.
QString ListFileErrorMessage(const ListFileError& error);

// The file's bytes up to its first NUL byte. Throws ListFileError.
QByteArray ReadListFile(const QString& path);

// Calls `line(begin, length, crlf)` for every line of `text` in order; `crlf` tells that the line
// is followed by CR LF in `text`. `text` must hold no NUL byte (ReadListFile cuts there).
template <typename F> void ForEachLine(QByteArrayView text, F&& line)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* q = p;
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        const bool crlf = q + 1 < end && q[0] == '\r' && q[1] == '\n';
        line(p, q - p, crlf);
        if (q == end)
            break;
        p = q + (crlf ? 2 : 1);
    }
}

qsizetype CountLines(QByteArrayView text);

// Where a line lies in its list's bytes.
struct LineSpan
{
    quint32 offset = 0;
    quint32 length = 0;
};

// A list read whole: one buffer and a view of each line into it, no copy per line.
class LineList
{
public:
    LineList() = default;
    // `bytes` must hold no NUL byte and at most kMaxLineListFileBytes bytes.
    explicit LineList(QByteArray bytes);
    // Throws ListFileError.
    static LineList Read(const QString& path);

    qsizetype Count() const { return static_cast<qsizetype>(m_lines.size()); }
    QByteArrayView Line(qsizetype index) const { return Line(m_lines[static_cast<size_t>(index)]); }
    QByteArrayView Line(LineSpan span) const { return {m_bytes.constData() + span.offset, span.length}; }
    const QByteArray& Bytes() const { return m_bytes; }
    // The order of the lines, to be sorted or thinned in place.
    std::vector<LineSpan>& Spans() { return m_lines; }
    const std::vector<LineSpan>& Spans() const { return m_lines; }

private:
    QByteArray m_bytes;
    std::vector<LineSpan> m_lines;
};
