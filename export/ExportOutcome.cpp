#include "export/ExportOutcome.h"

#include <QDir>
#include <QFileInfo>

QString CompletionMessage(const ExportOutcome& outcome)
{
    if (!outcome.error.isEmpty())
        return outcome.error;
    QString message = QStringLiteral("导出成功。");
    if (outcome.skippedMembers > 0)
        message += QStringLiteral("\n有%1个成员的年龄不是整数，没有导出（第一个在第%2行）。")
                       .arg(outcome.skippedMembers)
                       .arg(outcome.firstSkippedRow);
    if (outcome.files.size() > 1) {
        QStringList names;
        for (const QString& file : outcome.files.mid(1))
            names.append(QFileInfo(file).fileName());
        const QString rest =
            names.size() == 1 ? names[0] : QStringLiteral("%1 至 %2").arg(names.first(), names.last());
        message +=
            QStringLiteral("\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的%1中。").arg(rest);
    }
    return message;
}

QString BadBoundMessage(const QString& path, const QString& lowest, const QString& highest)
{
    return QStringLiteral("导出失败：年龄段“%1”至“%2”不是整数，文件“%3”没有保存。")
        .arg(lowest, highest, QDir::toNativeSeparators(path));
}
