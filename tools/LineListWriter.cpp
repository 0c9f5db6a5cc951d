#include "tools/LineListWriter.h"

#include "tools/LineList.h"
#include "tools/ListProgress.h"

#include <cstring>

namespace {

// Short lines are gathered into pieces of this size before they are written.
constexpr qsizetype kBufferBytes = 1 << 20;
// Runs of lines at least this long are written from where they lie instead of being copied.
constexpr qsizetype kDirectWriteBytes = 64 * 1024;
// Progress is told after this many lines.
constexpr qsizetype kProgressLines = 1 << 20;

} // namespace

LineListWriter::LineListWriter(const QString& path) : m_path(path), m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw ListFileError(ListFileError::Kind::Write, m_path, m_file.errorString());
    m_buffer.resize(kBufferBytes);
}

void LineListWriter::Add(const char* line, qsizetype length, bool crlf)
{
    if (crlf) {
        if (line != m_runEnd) {
            FlushRun();
            m_runBegin = line;
        }
        m_runEnd = line + length + 2;
        return;
    }
    FlushRun();
    char* out = Reserve(length + 2);
    if (!out) {
        Write(line, length);
        Write("\r\n", 2);
        return;
    }
    std::memcpy(out, line, static_cast<size_t>(length));
    out[length] = '\r';
    out[length + 1] = '\n';
}

char* LineListWriter::Reserve(qsizetype size)
{
    if (m_used + size > m_buffer.size()) {
        Write(m_buffer.constData(), m_used);
        m_used = 0;
        if (size > m_buffer.size())
            return nullptr;
    }
    char* out = m_buffer.data() + m_used;
    m_used += size;
    return out;
}

void LineListWriter::FlushRun()
{
    const qsizetype size = m_runEnd - m_runBegin;
    if (size == 0)
        return;
    // A short run (a line of a sorted list) is copied, so that scattered lines still leave in
    // large writes; a long one is written from where it lies.
    char* out = size < kDirectWriteBytes ? Reserve(size) : nullptr;
    if (out) {
        std::memcpy(out, m_runBegin, static_cast<size_t>(size));
    } else {
        Write(m_buffer.constData(), m_used);
        m_used = 0;
        Write(m_runBegin, size);
    }
    m_runBegin = m_runEnd = nullptr;
}

void LineListWriter::Write(const char* data, qsizetype size)
{
    if (m_file.write(data, size) != size)
        throw ListFileError(ListFileError::Kind::Write, m_path, m_file.errorString());
}

void LineListWriter::Commit()
{
    FlushRun();
    Write(m_buffer.constData(), m_used);
    m_used = 0;
    if (!m_file.commit())
        throw ListFileError(ListFileError::Kind::Write, m_path, m_file.errorString());
}

void AddLines(LineListWriter& out, const LineList& list, ListProgress* progress)
{
    const QByteArray& bytes = list.Bytes();
    const char* const base = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype done = 0;
    for (const LineSpan span : list.Spans()) {
        const qsizetype end = qsizetype(span.offset) + span.length;
        out.Add(base + span.offset, span.length,
                end + 1 < size && base[end] == '\r' && base[end + 1] == '\n');
        if (++done % kProgressLines == 0)
            ReportProgress(progress, ListProgress::Phase::Writing, done, list.Count());
    }
    out.Flush();
}

void WriteLineList(const QString& path, const LineList& list, ListProgress* progress)
{
    LineListWriter out(path);
    AddLines(out, list, progress);
    out.Commit();
}
