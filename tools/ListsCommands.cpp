#include "tools/ListsCommands.h"

#include "service/Gbk.h"
#include "service/HttpClient.h"
#include "service/Settings.h"
#include "tools/DuplicateFilter.h"
#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListSplit.h"
#include "tools/ListThreads.h"
#include "tools/OnlineCheck.h"
#include "tools/ProgressLine.h"
#include "tools/TextFileMerge.h"

#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void RequireFile(const QString& path)
{
    if (!QFileInfo(path).isFile())
        throw CommandError(QStringLiteral("no such file: %1").arg(path));
}

void RequireFolder(const QString& path)
{
    if (!QFileInfo(path).isDir())
        throw CommandError(QStringLiteral("no such folder: %1").arg(path));
}

// Messages leave in the locale's encoding, unlike the numbers of the online check, which are
// printed as GBK bytes.
void Say(const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stdout);
}

// Hands the online numbers on as they arrive: to standard output at once, or into a list file.
class OnlineOutput final : public OnlineCheckReport
{
public:
    OnlineOutput(ProgressLine& progress, qint64 total, LineListWriter* file)
        : m_progress(progress), m_total(total), m_file(file)
    {}

    // Handed to each worker's slice run and read in Checked for the progress display; atomic
    // because the workers run at once and m_lock is not held there.
    std::atomic<qint64> processed{0};
    std::atomic<qint64> unchecked{0};
    qint64 online = 0; // guarded by m_lock

    void Checked(const QString& line, Presence presence) override
    {
        m_progress.Update(ListProgress::Phase::Checking, processed, m_total);
        if (presence == Presence::Unknown)
            ++unchecked;
        if (presence != Presence::Online)
            return;
        // Converted before the lock is taken, so that workers wait for each other only while
        // counting and writing.
        const QByteArray bytes = ToGbk(line);
        const std::lock_guard<std::mutex> hold(m_lock);
        ++online;
        if (!m_file) {
            m_progress.Print(bytes + '\n', stdout);
            return;
        }
        // The exception is kept here because the worker's catch-all would swallow it and the file
        // would be committed with lines missing. After the first failure no more lines are added,
        // though online still counts.
        try {
            if (!m_failure)
                m_file->Add(bytes);
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    // Throws what went wrong with the output file. Call once the workers have ended.
    void Rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    ProgressLine& m_progress;
    const qint64 m_total;
    LineListWriter* const m_file;
    std::mutex m_lock;
    std::exception_ptr m_failure; // guarded by m_lock
};

} // namespace

void MergeCommand(const QStringList& arguments)
{
    const QString& folder = arguments[0];
    const QString& out = arguments[1];
    RequireFolder(folder);
    QStringList files;
    qsizetype passedOver = 0;
    ListTextFiles(folder, files, &passedOver);
    // Goes into the summary and the error alike, so that the user learns of skipped entries even
    // when no file is left to merge.
    const QString passedOverNote =
        passedOver == 0 ? QString()
                        : QStringLiteral("; %1 entries passed over (not regular files: pipes, devices, "
                                         "broken links)")
                              .arg(passedOver);
    if (files.isEmpty())
        throw CommandError(QStringLiteral("no .txt files to merge in %1").arg(folder) + passedOverNote);
    ProgressLine progress("merge");
    const qint64 lines = MergeTextFiles(files, out, &progress);
    progress.Finish();
    Say(QStringLiteral("merged %1 files, %2 lines").arg(files.size()).arg(lines) + passedOverNote);
}

void SplitCommand(const QStringList& arguments)
{
    const QString& source = arguments[0];
    const QString& typedSize = arguments[1];
    const QString& folder = arguments[2];
    RequireFile(source);
    RequireFolder(folder);
    const std::optional<qint32> size = ParseSplitSize(typedSize);
    // Looked at before the empty size, since a number beyond 32 bits also parses to nothing:
    // "3000000000" is told as too large, "-3000000000" as below 1, and "abc" as no whole number.
    const int overflow = SplitSizeOverflow(typedSize);
    if (overflow > 0)
        throw CommandError(
            QStringLiteral("N is too large: \"%1\" (at most %2)").arg(typedSize).arg(kMaxSplitSize));
    if (overflow < 0)
        throw CommandError(QStringLiteral("N must be at least 1, not \"%1\"").arg(typedSize));
    if (!size)
        throw CommandError(QStringLiteral("N is not a whole number: \"%1\"").arg(typedSize));
    if (*size <= 0)
        throw CommandError(QStringLiteral("N must be at least 1, not %1").arg(*size));
    ProgressLine progress("split");
    const SplitResult result = SplitListFile(source, *size, folder, &progress);
    progress.Finish();
    Say(QStringLiteral("%1 lines into %2 files").arg(result.lines).arg(result.files));
}

void DedupeCommand(const QStringList& arguments)
{
    const QString& source = arguments[0];
    RequireFile(source);
    // Made first, so that an output that cannot be written is told before the work.
    LineListWriter out(arguments[1]);
    ProgressLine progress("dedupe");
    LineList list = LineList::Read(source, ListCores());
    const int threads = ListThreads(list.Bytes().size());
    const FilterResult result = FilterDuplicates(list, &progress, threads);
    AddLines(out, list, &progress, threads);
    out.Commit();
    progress.Finish();
    Say(QStringLiteral("%1 lines, %2 repeated lines removed").arg(result.lines).arg(result.removed));
}

void OnlineCommand(const QStringList& arguments)
{
    const QString& source = arguments[0];
    RequireFile(source);
    std::unique_ptr<LineListWriter> file;
    if (arguments.size() > 1)
        file = std::make_unique<LineListWriter>(arguments[1]);
    // Filled before the workers start and not changed here afterwards, so they can read it without
    // a lock.
    QStringList lines;
    const QByteArray bytes = ReadListFile(source);
    ForEachLine(bytes, [&](const char* line, qsizetype length, bool) {
        lines.append(FromGbk(QByteArray(line, length)));
    });

    const QString urlPrefix = PresenceUrlPrefix(Settings::PresenceEndpoint());
    ProgressLine progress("online");
    OnlineOutput output(progress, lines.size(), file.get());
    std::vector<std::thread> workers;
    for (const OnlineSlice& slice : OnlineCheckSlices(lines.size())) {
        // The slice is copied because the loop variable may be gone when the worker runs; the rest
        // is captured by reference and has to outlive the joins below.
        workers.emplace_back([&, slice] {
            try {
                CurlSessionHttpClient http(PresenceHttpLimits());
                RunOnlineCheckSlice(http, urlPrefix, lines, slice, output.processed, output);
            } catch (...) {
                // As in the window: a worker that fails ends quietly, the others go on.
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    progress.Finish();
    // Thrown before Commit, so a file that missed a line is not renamed into place; its writer
    // removes the temporary file on the way out.
    output.Rethrow();
    if (file) {
        file->Commit();
        Say(QStringLiteral("%1 of %2 numbers online").arg(output.online).arg(lines.size()));
    }
    // Comes last, so the numbers found online are already in the committed file even when others
    // stayed unchecked.
    if (output.unchecked > 0)
        throw CommandIncomplete(QStringLiteral("%1 numbers could not be checked (no reply in time, an error "
                                               "status or an overlong reply)")
                                    .arg(output.unchecked.load()));
}
