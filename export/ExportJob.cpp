#include "export/ExportJob.h"

#include "export/FileNames.h"
#include "export/GridWalks.h"
#include "export/Save2Excel.h"
#include "export/TextExport.h"

#include <QFileInfo>

#include <exception>
#include <optional>

namespace {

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

// The job turned once into its writer's arguments: the files it will write (asked about before
// any is replaced) and the writing read the same plan. Refers to the job, which outlives it.
class ExportPlan
{
public:
    explicit ExportPlan(const ExportJob& job)
        : m_job(job), m_filter(job.filter),
          m_suffix(job.mode == ExportMode::Mails ? u'@' + job.mailDomain : QString())
    {
        if (job.format == ExportFormat::Text)
            return;
        if (job.mode == ExportMode::Groups) {
            const QStringList columns = GroupColumns(job);
            m_sheets.emplace(SheetExport::Cells(job.path, qint32(columns.size()) - 1, columns, job.grid,
                                                QString(), SheetFormatOf(job)));
        } else {
            m_sheets.emplace(
                SheetExport::Members(job.path, 0, 0, job.grid, m_suffix, m_filter, SheetFormatOf(job)));
        }
    }
    // The sheets refer to the filter held here.
    ExportPlan(const ExportPlan&) = delete;
    ExportPlan& operator=(const ExportPlan&) = delete;

    // The files the export will write, in order: its path, and for a spreadsheet the "_2",
    // "_3", ... files that the rows beyond one sheet need.
    QStringList Files() const { return m_sheets ? m_sheets->Files() : QStringList{m_job.path}; }

    ExportOutcome Write() const
    {
        if (m_job.mode != ExportMode::Groups && !m_filter.KnownSex()) {
            // It would match no member: an empty file reported as a success.
            ExportOutcome outcome;
            outcome.error = UnknownSexMessage(m_job.path, m_filter.Sex());
            return outcome;
        }
        if (m_sheets) {
            ExportOutcome outcome = m_sheets->Write();
            // Parts of an earlier, longer export of that name: told of, left alone.
            if (outcome.error.isEmpty())
                outcome.leftovers = LeftoverParts(m_job.path, outcome.files.size());
            return outcome;
        }
        if (m_job.mode == ExportMode::Groups)
            return SaveGroupText(m_job.path, m_job.grid, m_job.groupName, m_job.groupIntroduction);
        return SaveMemberText(m_job.path, m_job.grid, m_filter, m_suffix);
    }

private:
    const ExportJob& m_job;
    const MemberFilter m_filter;
    const QString m_suffix;
    std::optional<SheetExport> m_sheets; // for a spreadsheet
};

// What `write` returns, or when it throws, why nothing was saved.
template <typename Write> ExportOutcome Caught(const Write& write)
{
    try {
        return write();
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

} // namespace

QStringList ExistingFiles(const QStringList& files)
{
    QStringList existing;
    for (const QString& file : files) {
        if (QFileInfo::exists(file))
            existing.append(file);
    }
    return existing;
}

namespace {

constexpr int kGroupNumberColumn = 2;
constexpr int kMemberNumberColumn = 0;

bool HoldsAGroup(const GridSnapshot& grid)
{
    GridSnapshot::Reader row(grid);
    row.Next(); // the title row
    while (row.Next()) {
        if (!row.Cell(kGroupNumberColumn).isEmpty())
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> NothingToExport(const ExportJob& job)
{
    if (job.mode == ExportMode::Groups) {
        if (!HoldsAGroup(job.grid))
            return QStringLiteral("群列表中没有QQ群，没有可导出的数据。");
        if (job.format != ExportFormat::Text && !job.groupNumber && !job.groupName && !job.groupIntroduction)
            return QStringLiteral("没有勾选要导出的群信息（QQ群号、群名称、群简介），没有可导出的数据。");
        return std::nullopt;
    }
    const MemberFilter filter(job.filter);
    if (!filter.KnownSex())
        return std::nullopt;
    bool found = false;
    const GridWalk walk = WalkMembers(job.grid, kMemberNumberColumn, filter, [&](QAnyStringView) {
        found = true;
        return false; // one is enough
    });
    if (found || walk.badBound)
        return std::nullopt;
    return QStringLiteral("成员列表中没有符合条件的QQ号码，没有可导出的数据。");
}

std::optional<QString> RunAskedExport(const ExportJob& job, const ReplaceQuestion& mayReplace)
{
    if (const std::optional<QString> nothing = NothingToExport(job))
        return nothing;
    const ExportPlan plan(job);
    const QStringList existing = ExistingFiles(plan.Files());
    if (!existing.isEmpty() && !mayReplace(existing))
        return std::nullopt;
    return CompletionMessage(Caught([&] { return plan.Write(); }));
}

ExportFormat SpreadsheetFormatFor(const QString& path, const QString& chosenFilter)
{
    const QString extension = ExtensionOf(path);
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
    return Caught([&] { return ExportPlan(job).Write(); });
}
