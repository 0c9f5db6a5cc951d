/*
 * Collects the text files of a folder and joins their lines into one output. ListTextFiles builds
 * the ordered list that CountMergedLines and MergeTextFiles take; both read the files anew, so a
 * file changed in between can make their totals differ. Progress is counted in files, not bytes.
 */
#include "tools/TextFileMerge.h"

#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListFileReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <limits>

#include <sys/stat.h>

namespace {

// Whether `path`, links followed, is a regular file.
bool IsRegularFile(const QString& path)
{
    // A failing stat, as for a link whose target is gone, counts as not regular.
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void ListFolder(QString folder, QStringList& files, QSet<QString>& listed, qsizetype& passedOver)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // A link back up the tree would otherwise be entered without end.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist. For a link /d.txt/up.txt that
    // leads to /d.txt it is "/d.txt", which is already listed, so the recursion stops.
    if (canonical.isEmpty() || listed.contains(canonical))
        return;
    listed.insert(canonical);
    // System brings in pipes, devices and broken links, which would otherwise be missing from the
    // passed-over count. Folders are sorted among the files, so the contents of b.txt/ come
    // between a.txt and c.txt.
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.txt")},
                                                             QDir::Dirs | QDir::Files | QDir::System |
                                                                 QDir::Hidden | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (entry.isDir())
            ListFolder(folder + name, files, listed, passedOver);
        else if (IsRegularFile(folder + name))
            files.append(folder + name);
        else
            ++passedOver; // a pipe, device or socket, or a link to one or to nothing
    }
}

} // namespace

void ListTextFiles(const QString& folder, QStringList& files, qsizetype* passedOver)
{
    QSet<QString> listed;
    qsizetype skipped = 0;
    ListFolder(folder, files, listed, skipped);
    // Adds to the caller's number, which therefore has to be set beforehand.
    if (passedOver)
        *passedOver += skipped;
}

QString PassedOverText(qsizetype passedOver)
{
    if (passedOver == 0)
        return {};
    return QStringLiteral("\n另有%1个项目不是普通文件（管道、设备或无效的链接），未合并。").arg(passedOver);
}

qint64 CountMergedLines(const QStringList& files, ListProgress* progress)
{
    qint64 lines = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        ReportProgress(progress, ListProgress::Phase::Reading, i, files.size());
        lines += CountListFileLines(files[i]);
    }
    return lines;
}

qint64 MergeTextFiles(const QStringList& files, const QString& outPath, ListProgress* progress)
{
    LineListWriter out(outPath);
    qint64 lines = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        ReportProgress(progress, ListProgress::Phase::Writing, i, files.size());
        ListFileReader in(files[i]);
        QByteArrayView piece;
        while (in.Next(piece)) {
            // The largest possible limit means that the number of lines never stops the merge.
            lines += out.Add(piece, std::numeric_limits<qint64>::max());
            out.Flush();
        }
    }
    // Reached only when every file was read to its end; an exception on the way leaves without
    // committing.
    out.Commit();
    return lines;
}

QString WithTxtExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.b/list" becomes "/a.b/list.txt", while
    // "/a/x.tar.gz" becomes "/a/x.tar.txt". A name like ".x" becomes just ".txt".
    const qsizetype stem = dot > slash ? dot : path.size();
    return path.left(stem) + QStringLiteral(".txt");
}

QString MergeFileCountText(qsizetype files)
{
    return QStringLiteral("待合并文件：%1个").arg(files);
}

QString MergedLineCountText(qint64 lines)
{
    return QStringLiteral("成功合并：%1条数据").arg(lines);
}
