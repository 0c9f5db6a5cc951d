/*
 * Runs one export from a job description and works out which files it touches. RunAskedExport
 * lists the planned files, asks before replacing those that exist, then calls RunExport, which
 * picks the text or spreadsheet writer by format and mode. Failures come back as an error text in
 * the outcome. File names for continued sheets are all built by PartPath, so probing for leftovers
 * follows one naming scheme.
 */
#include "export/ExportJob.h"

#include "export/Save2Excel.h"
#include "export/SheetBook.h"
#include "export/TextExport.h"

#include <QFileInfo>

#include <exception>

namespace {

// Where the extension of `path` starts: its file name's last ".", or the end when there is none.
qsizetype ExtensionAt(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder name doesn't count: in "/a.b/c" the dot is at 2 and the slash at 4, so the
    // result is the end. With neither present both are -1, and the strict comparison again gives
    // the end.
    return dot > path.lastIndexOf(u'/') ? dot : path.size();
}

// How many further parts of an earlier export are looked for beside the files written.
constexpr int kMostLeftoverParts = 10000;

QString SuffixOf(const ExportJob& job)
{
    return job.mode == ExportMode::Mails ? u'@' + job.mailDomain : QString();
}

SheetFormat SheetFormatOf(const ExportJob& job)
{
    // Text would also map to Xls here, so callers deal with that format first.
    return job.format == ExportFormat::Xlsx ? SheetFormat::Xlsx : SheetFormat::Xls;
}

// The grid columns the ticked group-field boxes choose, in order.
QStringList GroupColumns(const ExportJob& job)
{
    // These are absolute grid column indexes as strings; they must stay within the range
    // ColumnsFor copies for Groups, columns 2 to 4.
    QStringList columns;
    if (job.groupNumber)
        columns.append(QStringLiteral("2"));
    if (job.groupName)
        columns.append(QStringLiteral("3"));
    if (job.groupIntroduction)
        columns.append(QStringLiteral("4"));
    return columns;
}

ExportOutcome Run(const ExportJob& job)
{
    const QString suffix = SuffixOf(job);
    const MemberFilter filter(job.filter);
    // Group exports ignore the member filter, so a bad sex text must not stop them.
    if (job.mode != ExportMode::Groups && !filter.KnownSex()) {
        // It would match no member: an empty file reported as a success.
        ExportOutcome outcome;
        outcome.error = UnknownSexMessage(job.path, filter.Sex());
        return outcome;
    }
    if (job.format == ExportFormat::Text) {
        if (job.mode == ExportMode::Groups)
            return SaveGroupText(job.path, job.grid, job.groupName, job.groupIntroduction);
        return SaveMemberText(job.path, job.grid, filter, suffix);
    }
    if (job.mode == ExportMode::Groups) {
        const QStringList columns = GroupColumns(job);
        // The second argument is the last index in the list, not its count: three ticked boxes
        // give 2, none gives -1.
        return Save2Excel(job.path, qint32(columns.size()) - 1, columns, job.grid, QString(),
                          SheetFormatOf(job));
    }
    return Save2Excelqq(job.path, 0, 0, job.grid, suffix, filter, SheetFormatOf(job));
}

} // namespace

QStringList PlannedFiles(const ExportJob& job)
{
    // Text is never split into parts. For spreadsheets the arguments below must match those in
    // Run, or the user would be asked about other files than the ones written.
    if (job.format == ExportFormat::Text)
        return {job.path};
    if (job.mode == ExportMode::Groups) {
        const QStringList columns = GroupColumns(job);
        return Save2ExcelFiles(job.path, qint32(columns.size()) - 1, columns, job.grid, QString(),
                               SheetFormatOf(job));
    }
    const MemberFilter filter(job.filter);
    return Save2ExcelqqFiles(job.path, 0, 0, job.grid, SuffixOf(job), filter, SheetFormatOf(job));
}

QStringList ExistingFiles(const QStringList& files)
{
    QStringList existing;
    for (const QString& file : files) {
        if (QFileInfo::exists(file))
            existing.append(file);
    }
    return existing;
}

QStringList LeftoverParts(const QString& path, qsizetype written)
{
    QStringList leftovers;
    // Parts count from 0, so after 3 written files the search starts at part 3, "_4". It stops at
    // the first missing name; files beyond a gap are not reported.
    for (int part = int(written); part < kMostLeftoverParts && QFileInfo::exists(PartPath(path, part));
         ++part)
        leftovers.append(PartPath(path, part));
    return leftovers;
}

std::optional<QString> RunAskedExport(const ExportJob& job, const ReplaceQuestion& mayReplace)
{
    // The question has to come before RunExport, since a finished export has already replaced the
    // files.
    const QStringList existing = ExistingFiles(PlannedFiles(job));
    if (!existing.isEmpty() && !mayReplace(existing))
        return std::nullopt;
    return CompletionMessage(RunExport(job));
}

ExportFormat SpreadsheetFormatFor(const QString& path, const QString& chosenFilter)
{
    // Includes the dot, or is empty when the name has no extension; then the dialog filter
    // decides.
    const QString extension = path.mid(ExtensionAt(path));
    if (extension.compare(u".xlsx", Qt::CaseInsensitive) == 0)
        return ExportFormat::Xlsx;
    if (extension.compare(u".xls", Qt::CaseInsensitive) == 0)
        return ExportFormat::Xls;
    return chosenFilter == u"*.xlsx" ? ExportFormat::Xlsx : ExportFormat::Xls;
}

ExportColumns ColumnsFor(ExportMode mode)
{
    // Groups: number, name, introduction. Members: QQ number, sex, age.
    return mode == ExportMode::Groups ? ExportColumns{2, 3} : ExportColumns{0, 3};
}

ExportOutcome RunExport(const ExportJob& job)
{
    try {
        // Leftovers are looked up only after success, because the count of files written tells
        // where the search starts.
        ExportOutcome outcome = Run(job);
        // Parts of an earlier, longer export of that name: told of, left alone.
        if (job.format != ExportFormat::Text && outcome.error.isEmpty())
            outcome.leftovers = LeftoverParts(job.path, outcome.files.size());
        return outcome;
    } catch (const std::exception& e) {
        // A fresh outcome drops whatever the failed run had gathered, so only the error is
        // reported.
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

QString PartPath(const QString& path, int part)
{
    if (part == 0)
        return path;
    const qsizetype dot = ExtensionAt(path);
    // Part 1 of "a.xls" becomes "a_2.xls". The path is joined outside arg(), so a "%1" in a folder
    // name stays as it is.
    return path.left(dot) + QStringLiteral("_%1").arg(part + 1) + path.mid(dot);
}
