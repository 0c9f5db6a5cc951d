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

namespace {

// The pieces of a list as ListPieces cuts them, handed to `take` one by one without keeping a list
// of them: one member reply can hold tens of thousands.
template <typename Take> void ForEachPiece(const QString& list, Take&& take)
{
    const QStringView inner = QStringView(list).mid(1, list.size() - 2);
    for (qsizetype from = 0; from <= inner.size();) {
        qsizetype end = inner.indexOf(u"}{", from);
        if (end < 0)
            end = inner.size();
        if (end > from)
            take(inner.mid(from, end - from));
        from = end + 2;
    }
}

} // namespace

bool IsListReply(const QString& reply)
{
    return IsList(reply);
}

std::optional<GridCells::Blocks> ParseMemberRows(const QString& reply)
{
    if (!IsList(reply))
        return std::nullopt;
    GridCells::Blocks rows;
    rows.reserve(static_cast<size_t>(reply.count(u'}')));
    ForEachPiece(reply, [&](QStringView piece) {
        MemberFields(piece, [&](QStringView qq, QStringView sex, QStringView age, QStringView group) {
            const QStringView cells[] = {qq, sex == u"1" ? kMale : kFemale, age, group};
            rows.push_back(GridCells::PackRow(cells, 4));
        });
    });
    return rows;
}

qsizetype MemberRowCount(const QString& reply)
{
    // The pieces ForEachPiece walks, counted without a branch: every "}{" ends a piece and starts
    // the next, and an empty piece is not counted ("}{" at the start or the end, "}{}{" in
    // between). Eight places a step, which the compiler turns into vector instructions.
    if (!IsList(reply) || reply.size() == 2)
        return 0;
    const char16_t* text = reinterpret_cast<const char16_t*>(reply.constData()) + 1;
    const qsizetype size = reply.size() - 2;
    const auto cutAt = [text](qsizetype i) -> unsigned {
        return (text[i] == u'}') & (text[i + 1] == u'{');
    };
    qsizetype cuts = 0;
    qsizetype empty = 0;
    qsizetype i = 0;
    for (; i + 11 <= size; i += 8) {
        unsigned stepCuts = 0;
        unsigned stepEmpty = 0;
        for (int k = 0; k < 8; ++k) {
            stepCuts += cutAt(i + k);
            stepEmpty += cutAt(i + k) & cutAt(i + k + 2);
        }
        cuts += stepCuts;
        empty += stepEmpty;
    }
    for (; i + 1 < size; ++i) {
        cuts += cutAt(i);
        if (i + 3 < size)
            empty += cutAt(i) & cutAt(i + 2);
    }
    if (size >= 2 && cutAt(0))
        ++empty;
    if (size >= 2 && cutAt(size - 2))
        ++empty;
    return cuts + 1 - empty;
}

QString SexText(QStringView code)
{
    return code == u"1" ? kMale : kFemale;
}
