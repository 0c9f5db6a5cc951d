#include "tools/TextFileMerge.h"

#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListFileReader.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <limits>

namespace {

void ListFolder(QString folder, QStringList& files, QSet<QString>& listed)
{
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // A link back up the tree would otherwise be entered without end.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || listed.contains(canonical))
        return;
    listed.insert(canonical);
    // Special files (pipes, devices) are left out: reading one could wait for ever.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral("*.txt")}, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (entry.isDir())
            ListFolder(folder + name, files, listed);
        else
            files.append(folder + name);
    }
}

} // namespace

void ListTextFiles(const QString& folder, QStringList& files)
{
    QSet<QString> listed;
    ListFolder(folder, files, listed);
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
            lines += out.Add(piece, std::numeric_limits<qint64>::max());
            out.Flush();
        }
    }
    out.Commit();
    return lines;
}

QString WithTxtExtension(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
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
