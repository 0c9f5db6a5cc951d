#include "export/ExportOutcome.h"

#include "service/Logging.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

#include <algorithm>

namespace {

// "a.xls", or "a_2.xls 至 a_4.xls" for files in order.
QString NameRange(const QStringList& files)
{
    // Needs a non-empty list; callers check the size first.
    const QString first = QFileInfo(files.first()).fileName();
    return files.size() == 1 ? first
                             : QStringLiteral("%1 至 %2").arg(first, QFileInfo(files.last()).fileName());
}

} // namespace

QString CompletionMessage(const ExportOutcome& outcome)
{
    // An error hides every other field, as nothing was saved.
    if (!outcome.error.isEmpty())
        return outcome.error;
    QString message = QStringLiteral("导出成功。");
    if (outcome.skippedMembers > 0)
        message += QStringLiteral("\n有%1个成员的年龄不是整数，没有导出（第一个在第%2行）。")
                       .arg(outcome.skippedMembers)
                       .arg(outcome.firstSkippedRow);
    if (outcome.files.size() > 1) {
        // The first file is the path the user chose, so mid(1) names only the continuations: four
        // files give "a_2.xls 至 a_4.xls".
        message += QStringLiteral("\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的%1中。")
                       .arg(NameRange(outcome.files.mid(1)));
    }
    if (!outcome.leftovers.isEmpty()) {
        message += QStringLiteral("\n同一文件夹中的%1是以前导出的，这次没有写入，也没有删除。")
                       .arg(NameRange(outcome.leftovers));
    }
    return message;
}

QString ReplaceQuestionText(const QStringList& existing)
{
    // A long list is cut: the question must fit on the screen.
    constexpr qsizetype kMostNamed = 10;
    if (existing.size() == 1)
        return QStringLiteral("文件“%1”已存在。\n要替换它吗？").arg(QDir::toNativeSeparators(existing[0]));
    QStringList names;
    // first() must not be asked for more than the list holds, hence the min. With 12 files, ten
    // are named and a last line gives the total of 12.
    for (const QString& file : existing.first(std::min(existing.size(), kMostNamed)))
        names.append(QDir::toNativeSeparators(file));
    if (existing.size() > kMostNamed)
        names.append(QStringLiteral("……共%1个文件").arg(existing.size()));
    return QStringLiteral("下列文件已存在：\n%1\n要替换它们吗？").arg(names.join(u'\n'));
}

QString BadBoundMessage(const QString& path, const QString& lowest, const QString& highest)
{
    // The multi-argument arg() fills all places in one pass, so a "%1" typed into a bound or path
    // is not replaced in turn.
    return QStringLiteral("导出失败：年龄段“%1”至“%2”不是整数，文件“%3”没有保存。")
        .arg(lowest, highest, QDir::toNativeSeparators(path));
}

QString UnknownSexMessage(const QString& path, const QString& sex)
{
    return QStringLiteral("导出失败：性别“%1”无效，只能是“所有”、“男”或“女”，文件“%2”没有保存。")
        .arg(sex, QDir::toNativeSeparators(path));
}

QString CannotCreateMessage(const QString& path, const QString& reason)
{
    qCWarning(lcExport, "cannot create %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
    return QStringLiteral("导出失败：无法创建文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason);
}

QString CannotWriteMessage(const QString& path, const QString& reason)
{
    qCWarning(lcExport, "cannot write %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
    return QStringLiteral("导出失败：写入文件“%1”时出错：%2。文件没有保存。")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString FileErrorReason(const QFileDevice& file, const QString& path)
{
    // The folder is checked first, because a missing one explains the failure better than the
    // file's own error text.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("文件夹“%1”不存在").arg(QDir::toNativeSeparators(folder.filePath()));
    // The system's text is kept in brackets beside the translated cause; other errors show that
    // text alone.
    if (file.error() == QFileDevice::ResourceError)
        return QStringLiteral("磁盘空间不足（%1）").arg(file.errorString());
    return file.errorString();
}
