// The group and member record parsers on a reply in GBK, read as it is and wrapped in braces (so
// that most inputs reach the records). The fast member parser gives what the field-between rule
// gives for every record, and its packed grid rows hold the same cells; the rows are counted as
// many, and the reply packed for the results journal comes back as it was.

#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "tests/fuzz/FuzzChecks.h"
#include "workspace/JournalRows.h"
#include "workspace/ReplyRecords.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <algorithm>

namespace {

bool IsList(const QString& reply)
{
    return reply.size() >= 2 && reply.front() == u'{' && reply.back() == u'}';
}

QList<QStringView> Pieces(const QString& reply)
{
    return QStringView(reply).mid(1, reply.size() - 2).split(u"}{", Qt::SkipEmptyParts);
}

void CheckMembers(const QString& reply)
{
    const auto records = ParseMemberBatch(reply);
    const auto rows = ParseMemberRows(reply);
    FUZZ_REQUIRE(records.has_value() == IsList(reply));
    FUZZ_REQUIRE(rows.has_value() == IsList(reply));
    FUZZ_REQUIRE(IsListReply(reply) == IsList(reply));
    if (!records) {
        FUZZ_REQUIRE(MemberRowCount(reply) == 0);
        return;
    }
    const QList<QStringView> pieces = Pieces(reply);
    FUZZ_REQUIRE(MemberRowCount(reply) == pieces.size());
    // The results journal keeps the reply itself and reads it back the same.
    QByteArray packed;
    FUZZ_REQUIRE(JournalRows::ReplyPacker().Pack(reply, packed));
    FUZZ_REQUIRE(JournalRows::UnpackReply(packed) == reply);
    FUZZ_REQUIRE(records->size() == pieces.size());
    FUZZ_REQUIRE(rows->size() == static_cast<size_t>(pieces.size()));
    const QString open = QStringLiteral("{");
    const QString comma = QStringLiteral(",");
    const QString close = QStringLiteral("}");
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString braced = open + pieces[i].toString() + close;
        const MemberRecord& record = records->at(i);
        FUZZ_REQUIRE(record.qq == TextBetween(braced, open, comma, 1));
        FUZZ_REQUIRE(record.sex == SexText(TextBetween(braced, comma, comma, 1)));
        FUZZ_REQUIRE(record.age == TextBetween(braced, comma, comma, 2));
        FUZZ_REQUIRE(record.group == TextBetween(braced, comma, close, 3));
        const QStringList cells{record.qq, record.sex, record.age, record.group};
        FUZZ_REQUIRE(GridCells::UnpackRow((*rows)[static_cast<size_t>(i)], 4) == cells);
    }
}

void CheckGroups(const QString& reply)
{
    const GroupPage page = ParseGroupPage(reply);
    if (!IsList(reply)) {
        FUZZ_REQUIRE(!page.total && page.records.isEmpty());
        return;
    }
    const QList<QStringView> pieces = Pieces(reply);
    FUZZ_REQUIRE(page.records.size() == std::max<qsizetype>(pieces.size() - 1, 0));
    bool whole = false;
    const int total = pieces.isEmpty() ? 0 : pieces.first().toInt(&whole);
    FUZZ_REQUIRE(page.total.has_value() == whole);
    FUZZ_REQUIRE(!whole || *page.total == total);
    // Each field is cut from its record, never from the braces put around it.
    for (const GroupRecord& record : page.records) {
        FUZZ_REQUIRE(reply.contains(record.number) && reply.contains(record.name) &&
                     reply.contains(record.introduction));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString reply = FromGbk(InputBytes(data, size));
    for (const QString& text : {reply, u'{' + reply + u'}'}) {
        CheckMembers(text);
        CheckGroups(text);
        IsMemberEndReply(text);
        IsNoGroupsReply(text);
    }
    return 0;
}
