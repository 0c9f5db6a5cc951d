#pragma once

#include "export/ExportOutcome.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"

#include <QString>

// The three export buttons' modes: "qun", "qq" and "@".
enum class ExportMode
{
    Groups,  // the group grid
    Numbers, // member QQ numbers
    Mails,   // member QQ numbers followed by "@" and the mail domain
};

// The file kinds: "txt", and "Excel" as .xls or as .xlsx.
enum class ExportFormat
{
    Text,
    Xls,
    Xlsx,
};

// Everything an export needs, copied from the window when it starts; the window may change
// while the file is written.
struct ExportJob
{
    QString path; // with its extension already in place
    ExportFormat format = ExportFormat::Text;
    ExportMode mode = ExportMode::Groups;
    // The group-field boxes: group number, name, introduction.
    bool groupNumber = true;
    bool groupName = false;
    bool groupIntroduction = false;
    MemberFilterTexts filter;
    QString mailDomain;
    // Grid columns 2 to 4 of the group grid, or 0 to 2 of the member grid, from row 0 on.
    GridSnapshot grid;
};

// The grid columns an export of `mode` needs: first column and count.
struct ExportColumns
{
    int first;
    int count;
};
ExportColumns ColumnsFor(ExportMode mode);

// What a running export asks of the window: one step at its end, on the UI thread.
class ExportReport
{
public:
    virtual ~ExportReport() = default;
    // The completion message ("导出成功。" or why nothing was saved), caption "提示"; returns
    // once the user has closed it.
    virtual void ExportEnded(const QString& message) = 0;
};

// Writes the file (or files) of `job`. Throws nothing.
ExportOutcome RunExport(const ExportJob& job);

// `path` with its extension replaced by `extension` (".txt"), or `extension` added when it has
// none; the extension is what follows the last "." of the file name.
QString ReplaceExtension(const QString& path, const QString& extension);
