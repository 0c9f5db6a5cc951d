#include "tools/LineList.h"

#include "service/Logging.h"
#include "tools/MemoryAdvice.h"

#include <QFile>

#include <algorithm>

namespace {

// Bytes beyond the size a file reported are read in pieces of this size.
constexpr qsizetype kReadStep = 64 * 1024;

} // namespace

ListFileError::ListFileError(Kind kind, const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), m_kind(kind), m_path(path),
      m_reason(reason)
{
    // Made only to be thrown: every list that could not be read or written is logged here.
    qCWarning(lcTools, "%s", qUtf8Printable(ListFileErrorLine(*this)));
}

ListFileError ListFileError::TooLarge(const QString& path, qint64 size)
{
    ListFileError error(Kind::TooLarge, path,
                        QStringLiteral("the file has %1 bytes, more than the 4 GiB limit (%2 bytes)")
                            .arg(size)
                            .arg(kMaxLineListFileBytes));
    error.m_size = size;
    return error;
}

QString ListFileErrorMessage(const ListFileError& error)
{
    if (error.kind() == ListFileError::Kind::TooLarge) {
        return QStringLiteral("文件“%1”有%2字节，超过了4 GiB的上限（%3字节），无法处理。")
            .arg(error.path(), QString::number(error.size()), QString::number(kMaxLineListFileBytes));
    }
    const QString text = error.kind() == ListFileError::Kind::Read ? QStringLiteral("无法读取文件“%1”：%2")
                                                                   : QStringLiteral("无法写入文件“%1”：%2");
    return text.arg(error.path(), error.reason());
}

QString ListFileErrorLine(const ListFileError& error)
{
    const char* verb = error.kind() == ListFileError::Kind::Write ? "cannot write" : "cannot read";
    return QStringLiteral("%1 %2: %3").arg(QLatin1StringView(verb), error.path(), error.reason());
}

QByteArray ReadListFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ListFileError(ListFileError::Kind::Read, path, file.errorString());
    const auto fail = [&](const QString& reason) {
        throw ListFileError(ListFileError::Kind::Read, path, reason);
    };
    const qint64 size = file.size();
    if (size > kMaxLineListFileBytes)
        throw ListFileError::TooLarge(path, size);
    // Read into a buffer of the reported size, so a large file is held exactly once.
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    PreferHugePages(bytes.data(), static_cast<size_t>(bytes.size()));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
        if (n < 0)
            fail(file.errorString());
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(static_cast<qsizetype>(got));
    // Whatever follows: a file that grew while read, or one that reports no size.
    QByteArray more(kReadStep, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(more.data(), more.size());
        if (n < 0)
            fail(file.errorString());
        if (n == 0)
            break;
        if (bytes.size() + n > kMaxLineListFileBytes)
            throw ListFileError::TooLarge(path, bytes.size() + n);
        bytes.append(more.constData(), static_cast<qsizetype>(n));
    }
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

namespace {

// The same, one byte at a time from `from`, a line's start, with `run` so far.
CrLfRun FinishCrLfRun(QByteArrayView text, qint64 maxLines, CrLfRun run)
{
    const char* const data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = run.bytes; i < size && run.lines < maxLines; ++i) {
        if (data[i] == '\n')
            break;
        if (data[i] == '\r') {
            if (i + 1 == size || data[i + 1] != '\n')
                break;
            ++i;
            ++run.lines;
            run.bytes = i + 1;
        }
    }
    return run;
}

} // namespace

CrLfRun LeadingCrLfLines(QByteArrayView text, qint64 maxLines)
{
    CrLfRun run;
#ifdef __SSE2__
    const char* const data = text.data();
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto mask = [](const char* at, __m128i c) {
        quint64 bits = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            bits |= quint64(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)))) << (16 * k);
        }
        return bits;
    };
    quint64 carry = 0; // a CR in the last byte of the block before
    for (qsizetype block = 0; block + 64 <= text.size(); block += 64) {
        const quint64 crs = mask(data + block, cr);
        const quint64 lfs = mask(data + block, lf);
        // Every LF right after a CR and every CR right before an LF.
        if (lfs != (crs << 1 | carry))
            break;
        const int count = __builtin_popcountll(lfs);
        if (run.lines + count > maxLines)
            break;
        run.lines += count;
        if (lfs != 0)
            run.bytes = block + 64 - __builtin_clzll(lfs);
        carry = crs >> 63;
    }
#endif
    return FinishCrLfRun(text, maxLines, run);
}

qsizetype CountLines(QByteArrayView text)
{
    qsizetype count = 0;
    ForEachLine(text, [&](const char*, qsizetype, bool) { ++count; });
    return count;
}

LineList::LineList(QByteArray bytes) : m_bytes(std::move(bytes))
{
    // Counted first, so the index is allocated once at its exact size: growing it by doubling
    // would hold the old and the new index at once.
    m_starts.reserve(static_cast<size_t>(CountLines(m_bytes)));
    PreferHugePages(m_starts.data(), m_starts.capacity() * sizeof(quint32));
    const char* const base = m_bytes.constData();
    ForEachLine(m_bytes, [&](const char* begin, qsizetype, bool) {
        m_starts.push_back(static_cast<quint32>(begin - base));
    });
}

LineList LineList::Read(const QString& path)
{
    return LineList(ReadListFile(path));
}
