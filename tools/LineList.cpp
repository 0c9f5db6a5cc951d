#include "tools/LineList.h"

#include "service/Logging.h"
#include "tools/ListThreads.h"
#include "tools/MemoryAdvice.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

// Bytes beyond the size a file reported are read in pieces of this size.
constexpr qsizetype kReadStep = 64 * 1024;
// A file is read in parts on several threads when each part has at least this many bytes: a part
// needs no memory of its own, and a thread's start costs less than reading 1 MB.
constexpr qint64 kReadPartBytes = 1 << 20;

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

namespace {

// Reads [0, size) of the open file `fd` into `bytes` in one part per thread, so that the pages of
// the buffer are also fetched and cleared by several cores; the bytes read in order from the start
// (fewer than `size` when the file shrank meanwhile). Throws with the reason of a failed read.
qint64 ReadInParts(int fd, char* bytes, qint64 size, int threads, const std::function<void(int)>& fail)
{
    std::vector<qint64> got(static_cast<size_t>(threads), 0);
    std::atomic<int> error{0};
    RunOnThreads(threads, [&](int part) {
        const qint64 begin = PartBegin(size, part, threads);
        const qint64 end = PartBegin(size, part + 1, threads);
        qint64& done = got[static_cast<size_t>(part)];
        while (begin + done < end && error.load() == 0) {
            const ssize_t n = ::pread(fd, bytes + begin + done, static_cast<size_t>(end - begin - done),
                                      static_cast<off_t>(begin + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error.store(errno);
            if (n <= 0)
                break;
            done += n;
        }
    });
    if (error.load() != 0)
        fail(error.load());
    qint64 whole = 0;
    for (int part = 0; part < threads; ++part) {
        whole += got[static_cast<size_t>(part)];
        if (whole < PartBegin(size, part + 1, threads))
            break;
    }
    return whole;
}

} // namespace

QByteArray ReadListFile(const QString& path, int threads)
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
    const int parts = static_cast<int>(std::clamp<qint64>(size / kReadPartBytes, 1, std::max(threads, 1)));
    if (parts > 1 && file.handle() >= 0) {
        got = ReadInParts(file.handle(), bytes.data(), size, parts,
                          [&](int error) { fail(qt_error_string(error)); });
        if (!file.seek(got))
            fail(file.errorString());
    }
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

#ifdef __SSE2__
// Bit k tells whether at[k] is `c`, for the 64 bytes from `at`.
quint64 ByteMask(const char* at, __m128i c)
{
    quint64 bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        bits |= quint64(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, c)))) << (16 * k);
    }
    return bits;
}
#endif

} // namespace

CrLfRun LeadingCrLfLines(QByteArrayView text, qint64 maxLines)
{
    CrLfRun run;
#ifdef __SSE2__
    const char* const data = text.data();
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto mask = ByteMask;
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

namespace {

// Calls `start(p)` for every p in [begin, end) where a line of `text` starts: p is 0, or the byte
// before is LF, or it is a CR not followed by an LF. Bytes before `begin` are only looked at, so
// that parts of one text can be taken apart.
template <typename F> void ForEachLineStart(QByteArrayView text, qsizetype begin, qsizetype end, F&& start)
{
    const char* const data = text.data();
    qsizetype p = begin;
    bool afterLf = p == 0 || data[p - 1] == '\n';
    bool afterCr = p > 0 && data[p - 1] == '\r';
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 64; p += 64) {
        const quint64 crs = ByteMask(data + p, cr);
        const quint64 lfs = ByteMask(data + p, lf);
        quint64 starts = (lfs << 1 | quint64(afterLf)) | ((crs << 1 | quint64(afterCr)) & ~lfs);
        afterLf = lfs >> 63 != 0;
        afterCr = crs >> 63 != 0;
        for (; starts != 0; starts &= starts - 1)
            start(p + __builtin_ctzll(starts));
    }
#endif
    for (; p < end; ++p) {
        if (afterLf || (afterCr && data[p] != '\n'))
            start(p);
        afterLf = data[p] == '\n';
        afterCr = data[p] == '\r';
    }
}

} // namespace

LineList::LineList(QByteArray bytes, int threads) : m_bytes(std::move(bytes))
{
    const char* const base = m_bytes.constData();
    if (threads <= 1) {
        // Counted first, so the index is allocated once at its exact size: growing it by doubling
        // would hold the old and the new index at once.
        m_starts.reserve(static_cast<size_t>(CountLines(m_bytes)));
        PreferHugePages(m_starts.data(), m_starts.capacity() * sizeof(quint32));
        ForEachLine(m_bytes, [&](const char* begin, qsizetype, bool) {
            m_starts.push_back(static_cast<quint32>(begin - base));
        });
        return;
    }
    // Each thread counts the lines that start in its part, then writes their positions from
    // where the parts before it end.
    const qsizetype size = m_bytes.size();
    std::vector<qsizetype> first(static_cast<size_t>(threads) + 1, 0);
    RunOnThreads(threads, [&](int part) {
        qsizetype count = 0;
        ForEachLineStart(m_bytes, PartBegin(size, part, threads), PartBegin(size, part + 1, threads),
                         [&](qsizetype) { ++count; });
        first[static_cast<size_t>(part) + 1] = count;
    });
    for (int part = 0; part < threads; ++part)
        first[static_cast<size_t>(part) + 1] += first[static_cast<size_t>(part)];
    m_starts.reserve(static_cast<size_t>(first.back()));
    PreferHugePages(m_starts.data(), m_starts.capacity() * sizeof(quint32));
    m_starts.resize(static_cast<size_t>(first.back()));
    RunOnThreads(threads, [&](int part) {
        quint32* out = m_starts.data() + first[static_cast<size_t>(part)];
        ForEachLineStart(m_bytes, PartBegin(size, part, threads), PartBegin(size, part + 1, threads),
                         [&](qsizetype p) { *out++ = static_cast<quint32>(p); });
    });
}

LineList LineList::Read(const QString& path, int threads)
{
    QByteArray bytes = ReadListFile(path, threads);
    const int used = std::min(threads, ListThreads(bytes.size()));
    return LineList(std::move(bytes), used);
}
