#pragma once

#include "workspace/GridCells.h"

#include <QList>
#include <QString>

#include <optional>

// The tick text that marks a group row as ticked; any other text, also "on" or "Yes", is unticked.
inline const QString kTicked = QStringLiteral("yes");

// Status words of the search and extraction replies, compared with the whole reply.
inline const QString kAllowanceUsedUpReply = QStringLiteral("on");

// Wrapped in braces: a list of records, which may be read. Anything else that is no status word
// (an error page, a proxy's notice) holds none.
bool IsListReply(const QString& reply);
// "0", "null" or empty: no groups on this page.
bool IsNoGroupsReply(const QString& reply);
// "err-1", "null" or empty: the extraction ends without a message.
bool IsMemberEndReply(const QString& reply);

struct GroupRecord
{
    QString number;
    QString name;
    QString introduction;
};

struct GroupPage
{
    // Empty when the first piece is missing or not a whole number.
    std::optional<int> total;
    QList<GroupRecord> records;
};

// A list reply of the group search: "{" total "}" then records "{" number "*fgf*" name "*fgf*"
// introduction "}". The braces around the whole are dropped, the rest is cut at every "}{",
// empty pieces go, the first piece is the total and each further piece a record whose fields are
// taken by TextBetween, so a malformed record yields empty or shifted fields rather than an
// error. A reply that is not wrapped in braces gives neither a total nor records.
GroupPage ParseGroupPage(const QString& reply);

struct MemberRecord
{
    QString qq;
    QString sex; // "男" or "女"
    QString age;
    QString group;
};

// A list reply of the extraction: records "{" qq "," sex code "," age "," group "}", no count.
// Every piece is a record, its fields taken as TextBetween would take them. Empty when the reply
// is not wrapped in braces: it cannot be read.
std::optional<QList<MemberRecord>> ParseMemberBatch(const QString& reply);
// The same records packed as member grid rows (QQ number, "男" or "女", age, group), without a
// string per field: what the extraction hands to the grid.
std::optional<GridCells::Blocks> ParseMemberRows(const QString& reply);
// The number of rows ParseMemberRows makes of `reply` (one a piece), counted without making them;
// 0 when it is no list.
qsizetype MemberRowCount(const QString& reply);
// "男" for the sex code "1" exactly, "女" for anything else.
QString SexText(QStringView code);
