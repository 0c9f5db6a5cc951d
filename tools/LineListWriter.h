#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class LineList;
class ListProgress;

// Writes a line list: every line followed by CR LF. The content goes to a temporary file beside
// `path`, which is renamed over `path` only in Commit, once it is complete; when anything fails,
// or the writer goes without Commit, the temporary file is removed and the file at `path` stays
// as it was. The data is not forced to the disk (no fsync): a crash of the program or a full disk
// never leaves half a file, and the tools stay as quick as the shell's own.
class LineListWriter
{
public:
    // Throws ListFileError when the temporary file cannot be made.
    explicit LineListWriter(const QString& path);
    ~LineListWriter();
    LineListWriter(const LineListWriter&) = delete;
    LineListWriter& operator=(const LineListWriter&) = delete;

    void Add(QByteArrayView line) { Add(line.data(), line.size(), false); }
    // A line that `crlf` says is followed by CR LF in memory that stays valid until the next
    // Flush or Commit: runs of such lines that lie back to back are written from there, uncopied.
    void Add(const char* line, qsizetype length, bool crlf);
    // Adds up to `maxLines` lines from the start of `text`, which holds whole lines, and takes them
    // off it; the number added. Lines already in written form go uncopied, as with `crlf` above.
    qint64 Add(QByteArrayView& text, qint64 maxLines);
    // Done with the caller's memory: call before the lines added go away. Throws ListFileError.
    void Flush() { FlushRun(); }
    // Adds the lines of `list` on `threads` threads. Throws ListFileError.
    void AddInParts(const LineList& list, int threads, ListProgress* progress);
    // Throws ListFileError.
    void Commit();

private:
    void FlushRun();
    // Room for `size` bytes at the end of the buffer, written out first when it is too full;
    // null when `size` exceeds the buffer.
    char* Reserve(qsizetype size);
    void Write(const char* data, qsizetype size);
    [[noreturn]] void Fail(int error);

    QString m_path;
    int m_slot = -1;        // where the temporary file is registered for removal on a signal
    QByteArray m_target;    // the path in the file system's encoding, links resolved
    QByteArray m_temporary; // empty once renamed or removed
    int m_fd = -1;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    // Lines already in their written form in the caller's memory, waiting to be written as one.
    const char* m_runBegin = nullptr;
    const char* m_runEnd = nullptr;
};

// Adds the lines of `list` in their order; on `threads` threads, each writing its part of them at
// its place in the file. Throws ListFileError.
void AddLines(LineListWriter& out, const LineList& list, ListProgress* progress = nullptr, int threads = 1);
// Writes `list` to `path`. Throws ListFileError.
void WriteLineList(const QString& path, const LineList& list, ListProgress* progress = nullptr,
                   int threads = 1);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files of the writers at work before
// the process ends as the signal would end it, so an interrupted run leaves no hidden file behind.
// For a program that does nothing else on these signals (mirrowby-lists).
void RemoveTemporaryFilesOnSignals();
