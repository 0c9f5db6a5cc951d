#include "export/NothingToExport.h"

#include "export/ExportJob.h"
#include "export/GridWalks.h"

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
