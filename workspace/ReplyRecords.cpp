#include "workspace/ReplyRecords.h"

#include "service/ServiceProtocol.h"

namespace {

// A list is wrapped in braces. Anything else that is no status word (an error page, a proxy's
// notice) holds no records: read by the list rule it would turn into rows of junk.
bool IsList(const QString& reply)
{
    return reply.size() >= 2 && reply.front() == u'{' && reply.back() == u'}';
}

// The list without its first and last character, cut at every "}{", empty pieces dropped.
QList<QStringView> ListPieces(const QString& reply)
{
    return QStringView(reply).mid(1, reply.size() - 2).split(u"}{", Qt::SkipEmptyParts);
}

const QString kMale = QStringLiteral("男");
const QString kFemale = QStringLiteral("女");

QString Braced(QStringView piece, bool close)
{
    QString text;
    text.reserve(piece.size() + 2);
    text.append(u'{');
    text.append(piece);
    if (close)
        text.append(u'}');
    return text;
}

// The four fields of "{" piece "}" exactly as TextBetween takes them with the markers
// ("{", ","), (",", ","), (",", "," twice) and (",", "}" three times), without building the
// braced text: one member reply can hold thousands of records. `take` gets the QQ number, the sex
// code, the age and the group as views that live until it returns.
template <typename Take> void MemberFields(QStringView piece, Take&& take)
{
    qsizetype comma[3] = {-1, -1, -1};
    int commas = 0;
    for (qsizetype from = 0; commas < 3; ++commas) {
        const qsizetype at = piece.indexOf(u',', from);
        if (at < 0)
            break;
        comma[commas] = at;
        from = at + 1;
    }
    const QStringView qq = commas >= 1 ? piece.left(comma[0]) : QStringView();
    const QStringView sex = commas >= 2 ? piece.mid(comma[0] + 1, comma[1] - comma[0] - 1) : QStringView();
    const QStringView age = commas >= 3 ? piece.mid(comma[1] + 1, comma[2] - comma[1] - 1) : QStringView();
    if (commas == 0) {
        // No comma to skip to: the text up to the first "}" still starts with the opening brace.
        const qsizetype brace = piece.indexOf(u'}');
        const QString group = Braced(brace < 0 ? piece : piece.left(brace), false);
        take(qq, sex, age, QStringView(group));
        return;
    }
    const QStringView rest = piece.mid(comma[commas - 1] + 1);
    const qsizetype brace = rest.indexOf(u'}');
    take(qq, sex, age, brace < 0 ? rest : rest.left(brace));
}

} // namespace

bool IsNoGroupsReply(const QString& reply)
{
    return reply.isEmpty() || reply == u"0" || reply == u"null";
}

bool IsMemberEndReply(const QString& reply)
{
    return reply.isEmpty() || reply == u"err-1" || reply == u"null";
}

GroupPage ParseGroupPage(const QString& reply)
{
    static const QString kMarker = QStringLiteral("*fgf*");
    static const QString kOpen = QStringLiteral("{");
    static const QString kClose = QStringLiteral("}");
    GroupPage page;
    if (!IsList(reply))
        return page;
    const QList<QStringView> pieces = ListPieces(reply);
    if (pieces.isEmpty())
        return page;
    bool ok = false;
    const int total = pieces.first().toInt(&ok, 10);
    if (ok)
        page.total = total;
    page.records.reserve(pieces.size() - 1);
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString braced = Braced(pieces[i], true);
        page.records.append(GroupRecord{TextBetween(braced, kOpen, kMarker, 1),
                                        TextBetween(braced, kMarker, kMarker, 1),
                                        TextBetween(braced, kMarker, kClose, 2)});
    }
    return page;
}

std::optional<QList<MemberRecord>> ParseMemberBatch(const QString& reply)
{
    if (!IsList(reply))
        return std::nullopt;
    const QList<QStringView> pieces = ListPieces(reply);
    QList<MemberRecord> records;
    records.reserve(pieces.size());
    for (const QStringView piece : pieces) {
        MemberFields(piece, [&](QStringView qq, QStringView sex, QStringView age, QStringView group) {
            records.append({qq.toString(), SexText(sex), age.toString(), group.toString()});
        });
    }
    return records;
}

std::optional<GridCells::Blocks> ParseMemberRows(const QString& reply)
{
    if (!IsList(reply))
        return std::nullopt;
    GridCells::Blocks rows;
    const QStringView list = QStringView(reply).mid(1, reply.size() - 2);
    rows.reserve(static_cast<size_t>(list.count(u'}') + 1));
    // The pieces as ListPieces cuts them, walked without keeping a list of them.
    for (qsizetype from = 0; from <= list.size();) {
        qsizetype end = list.indexOf(u"}{", from);
        if (end < 0)
            end = list.size();
        if (end > from) {
            MemberFields(list.mid(from, end - from),
                         [&](QStringView qq, QStringView sex, QStringView age, QStringView group) {
                             const QStringView cells[] = {qq, sex == u"1" ? kMale : kFemale, age, group};
                             rows.push_back(GridCells::PackRow(cells, 4));
                         });
        }
        from = end + 2;
    }
    return rows;
}

QString SexText(QStringView code)
{
    return code == u"1" ? kMale : kFemale;
}
