/*
 * Cuts one line list into numbered files of a fixed number of lines, and turns the typed size into
 * a number or a message. Parsing and the overflow test share one scan of the text, so they agree
 * on what has the form of a number. The split pulls pieces of whole lines from a reader and feeds
 * them to one writer at a time, which is committed when its file is full or the source ends.
 */
#include "tools/ListSplit.h"

#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListFileReader.h"

#include <QDir>

#include <limits>
#include <memory>

namespace {

// Where the digits of a whole number begin in `text` (after blanks and a sign), or -1 when the
// text is not one.
qsizetype DigitsStart(const QString& text, bool& negative)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return -1;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9')
            return -1;
    }
    return i;
}

} // namespace

int SplitSizeOverflow(const QString& text)
{
    bool negative = false;
    // "abc" fails the scan and "12" parses, so both give 0; "3000000000" passes the scan but does
    // not parse, and gives 1.
    if (DigitsStart(text, negative) < 0 || ParseSplitSize(text))
        return 0;
    return negative ? -1 : 1;
}

std::optional<qint32> ParseSplitSize(const QString& text)
{
    bool negative = false;
    qsizetype i = DigitsStart(text, negative);
    if (i < 0)
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Tested after each digit, so the value is at most 2147483648 before the next
        // multiplication and cannot overflow 64 bits. That one step above the maximum is let
        // through for "-2147483648"; without the minus sign the test after the loop refuses it.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

QString SplitSizeProblemText(const QString& typedSize, std::optional<qint32> size)
{
    if (!size && SplitSizeOverflow(typedSize) > 0)
        return QStringLiteral("拆分数量“%1”太大，最多为%2！").arg(typedSize).arg(kMaxSplitSize);
    if (!size && SplitSizeOverflow(typedSize) == 0)
        return QStringLiteral("拆分数量“%1”不是有效的整数！").arg(typedSize);
    return QStringLiteral("拆分数量必须大于0！");
}

QString SplitFilePath(const QString& folder, qint64 k)
{
    return QDir(folder).filePath(QString::number(k) + QStringLiteral(".txt"));
}

SplitResult SplitListFile(const QString& source, qint32 linesPerFile, const QString& folder,
                          ListProgress* progress)
{
    Q_ASSERT(linesPerFile > 0);
    ListFileReader in(source);
    SplitResult result;
    std::unique_ptr<LineListWriter> out;
    qint64 inFile = 0;
    QByteArrayView piece;
    while (in.Next(piece)) {
        ReportProgress(progress, ListProgress::Phase::Writing, in.Done(), in.Size());
        while (!piece.isEmpty()) {
            // Opened only when a line is waiting: 4 lines at 2 per file give two files and no
            // empty third, 5 lines a third file with one line.
            if (!out)
                out = std::make_unique<LineListWriter>(SplitFilePath(folder, result.files + 1));
            const qint64 added = out->Add(piece, linesPerFile - inFile);
            result.lines += added;
            inFile += added;
            if (inFile == linesPerFile) {
                out->Commit();
                out.reset();
                ++result.files;
                inFile = 0;
            }
        }
        // The writer may still point into this piece, whose memory the reader's next call reuses.
        if (out)
            out->Flush();
    }
    if (out) {
        out->Commit();
        ++result.files;
    }
    return result;
}

QString SplitStatusText(qint64 lines, const QString& typedSize, qint64 files)
{
    return QStringLiteral("原文件共有%1条数据,按每个文件%2条保存，成功保存至%3个文件中")
        .arg(QString::number(lines), typedSize, QString::number(files));
}
