#pragma once

#include "export/ExportOutcome.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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

// What a running export asks of the window: steps on the UI thread.
class ExportReport
{
public:
    virtual ~ExportReport() = default;
    // Whether the files `existing` (full paths), which the export would replace, may be replaced.
    virtual bool MayReplace(const QStringList& existing) = 0;
    // The completion message ("导出成功。" or why nothing was saved), caption "提示"; returns
    // once the user has closed it.
    virtual void ExportEnded(const QString& message) = 0;
};

// Writes the file (or files) of `job`. Throws nothing.
ExportOutcome RunExport(const ExportJob& job);

// Those of `files` that exist.
QStringList ExistingFiles(const QStringList& files);

// Asked with the files an export would replace; true lets it replace them.
using ReplaceQuestion = std::function<bool(const QStringList& existing)>;
// Why `job` has nothing to write, or nothing when it has: no data row of the group grid holds a
// group (before a search, after "清空群列表"), a spreadsheet of groups with no field ticked, or no
// member that passes the filter. Such an export would write a file of empty lines, an empty file
// or an empty sheet and call it a success. A job whose filter itself is bad is left to the export,
// which says so. Looks only as far as the first row that is exported.
std::optional<QString> NothingToExport(const ExportJob& job);

// The export as the worker runs it: with nothing to export (NothingToExport), that message and no
// file; when any file it will write exists, `mayReplace` is asked first and a "no" saves nothing
// (empty result); otherwise the completion message.
std::optional<QString> RunAskedExport(const ExportJob& job, const ReplaceQuestion& mayReplace);

// The kind of spreadsheet for a name chosen with "Execl文档": a typed ".xls" or ".xlsx" (any
// letter case) decides, else the filter chosen in the dialog ("*.xls" or "*.xlsx").
ExportFormat SpreadsheetFormatFor(const QString& path, const QString& chosenFilter);
