#include "export/ExportJob.h"

#include "export/ExportFile.h"
#include "export/Save2Excel.h"
#include "export/TextExport.h"

#include <exception>

namespace {

ExportOutcome Run(const ExportJob& job)
{
    const QString suffix = job.mode == ExportMode::Mails ? u'@' + job.mailDomain : QString();
    const MemberFilter filter(job.filter);
    if (job.format == ExportFormat::Text) {
        if (job.mode == ExportMode::Groups)
            return SaveGroupText(job.path, job.grid, job.groupName, job.groupIntroduction);
        return SaveMemberText(job.path, job.grid, filter, suffix);
    }
    const SheetFormat format = job.format == ExportFormat::Xlsx ? SheetFormat::Xlsx : SheetFormat::Xls;
    if (job.mode == ExportMode::Groups) {
        QStringList columns;
        if (job.groupNumber)
            columns.append(QStringLiteral("2"));
        if (job.groupName)
            columns.append(QStringLiteral("3"));
        if (job.groupIntroduction)
            columns.append(QStringLiteral("4"));
        return Save2Excel(job.path, qint32(columns.size()) - 1, columns, job.grid, QString(), format);
    }
    return Save2Excelqq(job.path, 0, 0, job.grid, suffix, filter, format);
}

} // namespace

ExportColumns ColumnsFor(ExportMode mode)
{
    // Groups: number, name, introduction. Members: QQ number, sex, age.
    return mode == ExportMode::Groups ? ExportColumns{2, 3} : ExportColumns{0, 3};
}

ExportOutcome RunExport(const ExportJob& job)
{
    try {
        return Run(job);
    } catch (const std::exception& e) {
        ExportOutcome outcome;
        outcome.error = QStringLiteral("导出失败：%1").arg(QString::fromLocal8Bit(e.what()));
        return outcome;
    } catch (...) {
        ExportOutcome outcome;
        outcome.error = QStringLiteral("导出失败。");
        return outcome;
    }
}

QString ReplaceExtension(const QString& path, const QString& extension)
{
    return path.left(ExtensionAt(path)) + extension;
}
