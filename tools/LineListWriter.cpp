#include "tools/LineListWriter.h"

#include "tools/LineList.h"
#include "tools/ListProgress.h"
#include "tools/ListThreads.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Short lines are gathered into pieces of this size before they are written.
constexpr qsizetype kBufferBytes = 1 << 20;
// Runs of lines at least this long are written from where they lie instead of being copied.
constexpr qsizetype kDirectWriteBytes = 64 * 1024;
// Lines not in written form are handled this many at a time between quick looks.
constexpr int kSlowBatch = 256;
// Lines are asked for this many steps ahead of their turn.
constexpr size_t kAhead = 16;
// Progress is told after this many lines.
constexpr qsizetype kProgressLines = 1 << 20;

// The temporary files being written, for a signal handler to remove. Fixed slots with the path
// copied in, so the handler reads no memory that another thread may free meanwhile; a tool has one
// or two writers open at a time, and a writer that finds no free slot only goes unregistered.
struct TemporarySlot
{
    std::atomic<bool> taken{false}; // the slot belongs to a writer
    std::atomic<bool> ready{false}; // `path` is complete
    char path[PATH_MAX] = {};
};
constexpr int kTemporarySlots = 8;
TemporarySlot g_temporaries[kTemporarySlots];

int RegisterTemporary(const QByteArray& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTemporarySlots; ++i) {
        bool expected = false;
        if (!g_temporaries[i].taken.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(g_temporaries[i].path, path.constData(), static_cast<size_t>(path.size()) + 1);
        g_temporaries[i].ready.store(true);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int& slot)
{
    if (slot < 0)
        return;
    g_temporaries[slot].ready.store(false);
    g_temporaries[slot].taken.store(false);
    slot = -1;
}

extern "C" void RemoveTemporariesAndEnd(int signal)
{
    // Only async-signal-safe calls here.
    for (TemporarySlot& slot : g_temporaries) {
        if (slot.ready.load())
            ::unlink(slot.path);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void RemoveTemporaryFilesOnSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, &RemoveTemporariesAndEnd);
}

LineListWriter::LineListWriter(const QString& path) : m_path(path)
{
    // A link is followed, as an editor saving the file would: its target gets the new content.
    const QFileInfo info(path);
    m_target = QFile::encodeName(info.isSymLink() ? info.symLinkTarget() : path);
    struct stat existing = {};
    const bool exists = ::stat(m_target.constData(), &existing) == 0;
    // Beside the target, so the rename stays within one file system; a dot name, so that a merge
    // listing the folder meanwhile does not take it.
    const QFileInfo target(QFile::decodeName(m_target));
    const QByteArray stem =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName());
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temporary = stem + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        m_fd = ::open(m_temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            m_temporary.clear();
            Fail(error);
        }
    }
    m_slot = RegisterTemporary(m_temporary);
    // A replaced file keeps its permissions; a new one gets the usual ones (0666 less the umask).
    if (exists)
        ::fchmod(m_fd, existing.st_mode & 07777);
    m_buffer.resize(kBufferBytes);
}

LineListWriter::~LineListWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    UnregisterTemporary(m_slot);
}

void LineListWriter::Fail(int error)
{
    throw ListFileError(ListFileError::Kind::Write, m_path, qt_error_string(error));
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

qint64 LineListWriter::Add(QByteArrayView& text, qint64 maxLines)
{
    qint64 added = 0;
    while (added < maxLines && !text.isEmpty()) {
        const CrLfRun run = LeadingCrLfLines(text, maxLines - added);
        if (run.lines > 0) {
            // Lines already in written form: part of the run to write as they lie.
            if (text.data() != m_runEnd) {
                FlushRun();
                m_runBegin = text.data();
            }
            m_runEnd = text.data() + run.bytes;
            text = text.sliced(run.bytes);
            added += run.lines;
            continue;
        }
        // Lines that are not: their ends brought into form, a batch of them before the quick
        // look is tried again.
        const char* p = text.data();
        const char* const end = p + text.size();
        for (int k = 0; k < kSlowBatch && added < maxLines && p < end; ++k) {
            const char* const lineEnd = FindLineEnd(p, end);
            const bool crlf = lineEnd + 1 < end && lineEnd[0] == '\r' && lineEnd[1] == '\n';
            Add(p, lineEnd - p, crlf);
            p = lineEnd == end ? end : lineEnd + (crlf ? 2 : 1);
            ++added;
        }
        text = text.sliced(p - text.data());
    }
    return added;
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
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        data += written;
        size -= written;
    }
}

void LineListWriter::Commit()
{
    FlushRun();
    Write(m_buffer.constData(), m_used);
    m_used = 0;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        Fail(errno);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        Fail(errno);
    UnregisterTemporary(m_slot);
    m_temporary.clear();
}

void LineListWriter::AddInParts(const LineList& list, int threads, ListProgress* progress)
{
    FlushRun();
    Write(m_buffer.constData(), m_used);
    m_used = 0;
    const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
    if (at < 0)
        Fail(errno);
    const std::vector<quint32>& starts = list.Starts();
    const char* const base = list.Bytes().constData();
    const qsizetype n = list.Count();
    const auto length = [base](quint32 start) {
        const char* end = base + start;
        while (!EndsLine(*end))
            ++end;
        return end - (base + start);
    };
    // Where each part's bytes begin in the file, once every part has measured its lines.
    std::vector<qint64> offsets(static_cast<size_t>(threads) + 1, 0);
    RunOnThreads(threads, [&](int part) {
        qint64 bytes = 0;
        for (qsizetype i = PartBegin(n, part, threads), end = PartBegin(n, part + 1, threads); i < end; ++i) {
            if (i + qsizetype(kAhead) < end)
                __builtin_prefetch(base + starts[static_cast<size_t>(i) + kAhead]);
            bytes += length(starts[static_cast<size_t>(i)]) + 2;
        }
        offsets[static_cast<size_t>(part) + 1] = bytes;
    });
    offsets[0] = at;
    for (int part = 0; part < threads; ++part)
        offsets[static_cast<size_t>(part) + 1] += offsets[static_cast<size_t>(part)];
    std::atomic<int> error{0};
    RunOnThreads(threads, [&](int part) {
        QByteArray buffer(kBufferBytes, Qt::Uninitialized);
        qsizetype used = 0;
        off_t to = static_cast<off_t>(offsets[static_cast<size_t>(part)]);
        const auto put = [&](const char* data, qsizetype size) {
            while (size > 0 && error.load() == 0) {
                const ssize_t written = ::pwrite(m_fd, data, static_cast<size_t>(size), to);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0) {
                    error.store(errno);
                    return;
                }
                data += written;
                size -= written;
                to += written;
            }
        };
        const auto drain = [&] {
            put(buffer.constData(), used);
            used = 0;
        };
        const qsizetype first = PartBegin(n, part, threads);
        const qsizetype end = PartBegin(n, part + 1, threads);
        for (qsizetype i = first; i < end && error.load() == 0; ++i) {
            if (i + qsizetype(kAhead) < end)
                __builtin_prefetch(base + starts[static_cast<size_t>(i) + kAhead]);
            const char* const line = base + starts[static_cast<size_t>(i)];
            const qsizetype size = length(starts[static_cast<size_t>(i)]);
            if (used + size + 2 > buffer.size())
                drain();
            if (size + 2 > buffer.size()) {
                // A line longer than the buffer goes out from where it lies.
                put(line, size);
                put("\r\n", 2);
                continue;
            }
            std::memcpy(buffer.data() + used, line, static_cast<size_t>(size));
            buffer[used + size] = '\r';
            buffer[used + size + 1] = '\n';
            used += size + 2;
            if (part == 0 && (i - first + 1) % kProgressLines == 0)
                ReportProgress(progress, ListProgress::Phase::Writing, (i - first + 1) * threads, n);
        }
        drain();
    });
    if (error.load() != 0)
        Fail(error.load());
    if (::lseek(m_fd, static_cast<off_t>(offsets.back()), SEEK_SET) < 0)
        Fail(errno);
}

void AddLines(LineListWriter& out, const LineList& list, ListProgress* progress, int threads)
{
    if (threads > 1 && list.Count() > 1) {
        out.AddInParts(list, threads, progress);
        return;
    }
    const std::vector<quint32>& starts = list.Starts();
    const char* const base = list.Bytes().constData();
    qsizetype done = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
        // A sorted list visits its bytes out of order: ask for a line a few steps ahead.
        if (i + kAhead < starts.size())
            __builtin_prefetch(base + starts[i + kAhead]);
        const QByteArrayView line = list.LineAt(starts[i]);
        const char* const end = line.data() + line.size();
        // The buffer's closing NUL stops the test at its end.
        out.Add(line.data(), line.size(), end[0] == '\r' && end[1] == '\n');
        if (++done % kProgressLines == 0)
            ReportProgress(progress, ListProgress::Phase::Writing, done, list.Count());
    }
    out.Flush();
}

void WriteLineList(const QString& path, const LineList& list, ListProgress* progress, int threads)
{
    LineListWriter out(path);
    AddLines(out, list, progress, threads);
    out.Commit();
}
