#include "tools/ListFileReader.h"

#include "tools/LineList.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A piece is read in this size; a buffer that holds a longer line grows.
constexpr qsizetype kPieceBytes = 1 << 20;

} // namespace

ListFileReader::ListFileReader(const QString& path) : m_path(path), m_file(path)
{
    // Opened without waiting and then looked at: a pipe put in the file's place after it was
    // listed would hold the open, a device would bring endless bytes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ListFileError(ListFileError::Kind::Read, path, qt_error_string(errno));
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw ListFileError(ListFileError::Kind::Read, path, QStringLiteral("not a regular file"));
    }
    if (!m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw ListFileError(ListFileError::Kind::Read, path, m_file.errorString());
    }
    m_size = m_file.size();
    m_buffer.resize(kPieceBytes);
}

bool ListFileReader::Next(QByteArrayView& piece)
{
    // What was left over moves to the front.
    const qsizetype kept = m_end - m_begin;
    if (kept > 0 && m_begin > 0)
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, static_cast<size_t>(kept));
    m_begin = 0;
    m_end = kept;
    qsizetype cut = 0;
    while (!m_atEnd && (cut = CutAfterLastLine()) == 0)
        Fill();
    if (m_atEnd)
        cut = m_end;
    if (cut == 0)
        return false;
    piece = QByteArrayView(m_buffer.constData(), cut);
    m_begin = cut;
    m_done += cut;
    return true;
}

bool ListFileReader::Fill()
{
    if (m_end == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2); // a line longer than the buffer
    const qint64 n = m_file.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n < 0)
        throw ListFileError(ListFileError::Kind::Read, m_path, m_file.errorString());
    const char* const fresh = m_buffer.constData() + m_end;
    const void* const nul = std::memchr(fresh, '\0', static_cast<size_t>(n));
    m_end += nul ? static_cast<const char*>(nul) - fresh : n;
    m_atEnd = n == 0 || nul;
    return !m_atEnd;
}

qsizetype ListFileReader::CutAfterLastLine() const
{
    const char* const data = m_buffer.constData();
    for (qsizetype i = m_end - 1; i >= 0; --i) {
        if (data[i] == '\n')
            return i + 1;
        // A CR with a byte after it: its line's end is certain either way.
        if (data[i] == '\r' && i + 1 < m_end)
            return i + 1 + (data[i + 1] == '\n');
    }
    return 0;
}

qint64 CountListFileLines(const QString& path)
{
    ListFileReader reader(path);
    qint64 lines = 0;
    QByteArrayView piece;
    while (reader.Next(piece)) {
        // Most files are in written form: counted 64 bytes a step.
        const CrLfRun run = LeadingCrLfLines(piece, std::numeric_limits<qint64>::max());
        lines += run.lines + CountLines(piece.sliced(run.bytes));
    }
    return lines;
}
