#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// Reads a line-list file piece by piece, so that a file of any size goes through a small buffer:
// each piece holds whole lines only (a CR at the end of what has been read waits for the next
// byte, which may make it CR LF). Reading stops at the first NUL byte.
class ListFileReader
{
public:
    // Throws ListFileError.
    explicit ListFileReader(const QString& path);

    // The next piece, valid until the next call; false at the end. Throws ListFileError.
    bool Next(QByteArrayView& piece);
    // The file's size, for a progress display.
    qint64 Size() const { return m_size; }
    // Bytes handed out so far.
    qint64 Done() const { return m_done; }

private:
    // Reads more after the bytes held; false at the end of the file.
    bool Fill();
    // Where the bytes held end after their last line whose end is certain; 0 when none is.
    qsizetype CutAfterLastLine() const;

    QString m_path;
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_done = 0;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // held bytes not handed out yet: [m_begin, m_end)
    qsizetype m_end = 0;
    bool m_atEnd = false;
};

// The number of lines of the list file at `path`. Throws ListFileError.
qint64 CountListFileLines(const QString& path);
