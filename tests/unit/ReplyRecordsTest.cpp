/*
 * Feeds well-formed, damaged and foreign replies to the parsers of the service's braced lists and
 * to the checks for its status words. Records are flattened into strings joined by "|", so a table
 * row can state the expected result as a list of strings. A member reply is read in several ways,
 * as records, as packed grid rows, as a bare count and as a yes-or-no list test, and these must
 * agree with one another.
 */
#include "workspace/ReplyRecords.h"
#include "service/ServiceProtocol.h"

#include <QTest>

namespace {

// The separator keeps empty fields visible: a record without a name reads "10||name", so a value
// in the wrong field cannot pass unnoticed.
QStringList GroupCells(const QList<GroupRecord>& records)
{
    QStringList cells;
    for (const GroupRecord& r : records)
        cells.append(r.number + u'|' + r.name + u'|' + r.introduction);
    return cells;
}

QStringList MemberCells(const QList<MemberRecord>& records)
{
    QStringList cells;
    for (const MemberRecord& r : records)
        cells.append(r.qq + u'|' + r.sex + u'|' + r.age + u'|' + r.group);
    return cells;
}

// Gives the same form as MemberCells, so that packed rows and parsed records can be held against
// one expected list.
QStringList RowCells(const GridCells::Blocks& rows)
{
    QStringList cells;
    for (const GridCells::Block& row : rows)
        cells.append(GridCells::UnpackRow(row, 4).join(u'|'));
    return cells;
}

} // namespace

class ReplyRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void groupPage_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("total"); // -1: none
        QTest::addColumn<QStringList>("records");
        // The first piece is the total; each later one is a record cut at the "*fgf*" markers into
        // number, name and introduction.
        QTest::newRow("total and two records")
            << QStringLiteral("{250}{101*fgf*股票群*fgf*炒股交流}{102*fgf*牛股*fgf*短线}") << 250
            << QStringList{QStringLiteral("101|股票群|炒股交流"), QStringLiteral("102|牛股|短线")};
        QTest::newRow("total 0 alone") << QStringLiteral("{0}") << 0 << QStringList();
        QTest::newRow("total without records") << QStringLiteral("{150}") << 150 << QStringList();
        // Only the first two markers cut. What follows the second belongs to the introduction,
        // even if it holds another marker.
        QTest::newRow("name holding the marker") << QStringLiteral("{1}{10*fgf*ab*fgf*cd*fgf*intro}") << 1
                                                 << QStringList{QStringLiteral("10|ab|cd*fgf*intro")};
        QTest::newRow("empty introduction")
            << QStringLiteral("{1}{10*fgf*name*fgf*}") << 1 << QStringList{QStringLiteral("10|name|")};
        // With a single marker the text after it goes to the introduction and the name stays
        // empty.
        QTest::newRow("second marker missing")
            << QStringLiteral("{1}{10*fgf*name}") << 1 << QStringList{QStringLiteral("10||name")};
        // The record is kept with all its fields empty, and its text "10" is lost.
        QTest::newRow("no marker at all")
            << QStringLiteral("{1}{10}") << 1 << QStringList{QStringLiteral("||")};
        // The total is not checked against the records: it says 3 while one record is read.
        QTest::newRow("empty piece dropped")
            << QStringLiteral("{3}{}{1*fgf*a*fgf*b}") << 3 << QStringList{QStringLiteral("1|a|b")};
        // A negative number is still a total, so in this table only -1 can stand for none.
        QTest::newRow("negative total") << QStringLiteral("{-5}") << -5 << QStringList();
        // Does not fit an int, so there is no total at all, rather than a truncated one.
        QTest::newRow("total beyond 32 bits") << QStringLiteral("{99999999999}") << -1 << QStringList();
        QTest::newRow("total not a number, records still read")
            << QStringLiteral("{abc}{1*fgf*a*fgf*b}") << -1 << QStringList{QStringLiteral("1|a|b")};
        QTest::newRow("0") << QStringLiteral("0") << -1 << QStringList();
        QTest::newRow("null") << QStringLiteral("null") << -1 << QStringList();
        QTest::newRow("empty") << QString() << -1 << QStringList();
        // Has "}{" in the middle but is not itself wrapped in braces, so not even the well-formed
        // record text is read.
        QTest::newRow("error page with list marks")
            << QStringLiteral("<html>5}{1*fgf*a*fgf*b</html>") << -1 << QStringList();
    }
    void groupPage()
    {
        QFETCH(QString, reply);
        QFETCH(int, total);
        QFETCH(QStringList, records);
        const GroupPage page = ParseGroupPage(reply);
        QCOMPARE(page.total.value_or(-1), total);
        // Tells a missing total from a real -1, which value_or alone would let through.
        QCOMPARE(page.total.has_value(), total != -1);
        QCOMPARE(GroupCells(page.records), records);
    }

    void memberBatch_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("two records") << QStringLiteral("{10001,1,25,555}{10002,0,30,555}") << true
                                     << QStringList{QStringLiteral("10001|男|25|555"),
                                                    QStringLiteral("10002|女|30|555")};
        QTest::newRow("sex code 2") << QStringLiteral("{1,2,3,4}") << true
                                    << QStringList{QStringLiteral("1|女|3|4")};
        QTest::newRow("sex code empty")
            << QStringLiteral("{1,,3,4}") << true << QStringList{QStringLiteral("1|女|3|4")};
        // Codes are not trimmed: only exactly "1" gives 男, and " 1" falls to 女 like any other
        // text.
        QTest::newRow("sex code with a space")
            << QStringLiteral("{1, 1,3,4}") << true << QStringList{QStringLiteral("1|女|3|4")};
        // A readable list with no records: the parser returns an empty list, where an error page
        // makes it return no value.
        QTest::newRow("no records") << QStringLiteral("{}") << true << QStringList();
        QTest::newRow("empty pieces only") << QStringLiteral("{}{}{}") << true << QStringList();
        QTest::newRow("empty pieces at both ends")
            << QStringLiteral("{}{1,1,2,3}{}") << true << QStringList{QStringLiteral("1|男|2|3")};
        QTest::newRow("empty piece dropped")
            << QStringLiteral("{1,1,2,3}{}{4,0,5,6}") << true
            << QStringList{QStringLiteral("1|男|2|3"), QStringLiteral("4|女|5|6")};
        // The age needs a comma after it and stays empty. The third comma is missing too, so the
        // group is read from after the last comma there is and takes the 25.
        QTest::newRow("three fields")
            << QStringLiteral("{10001,1,25}") << true << QStringList{QStringLiteral("10001|男||25")};
        // Without a comma the number and the age are empty, and the group starts at the very
        // beginning of the braced text, taking the opening brace with it.
        QTest::newRow("one field") << QStringLiteral("{10001}") << true
                                   << QStringList{QStringLiteral("|女||{10001")};
        // The group runs from the third comma to the closing brace, so a further comma becomes
        // part of it.
        QTest::newRow("five fields") << QStringLiteral("{a,b,c,d,e}") << true
                                     << QStringList{QStringLiteral("a|女|c|d,e")};
        // Pieces are parted at "}{" and not at a lone "}", so this is one record; its group ends
        // at the first "}", and the x is dropped.
        QTest::newRow("brace inside")
            << QStringLiteral("{a,1,2,3}x}") << true << QStringList{QStringLiteral("a|男|2|3")};
        QTest::newRow("error page") << QStringLiteral("<html>Internal Server Error</html>") << false
                                    << QStringList();
        QTest::newRow("plain text") << QStringLiteral("err") << false << QStringList();
    }
    void memberBatch()
    {
        QFETCH(QString, reply);
        QFETCH(bool, readable);
        QFETCH(QStringList, records);
        const auto parsed = ParseMemberBatch(reply);
        QCOMPARE(parsed.has_value(), readable);
        // An unreadable reply has no value to dereference; for it the comparison above is the
        // whole check.
        if (parsed)
            QCOMPARE(MemberCells(*parsed), records);
        // The packed rows the extraction hands to the grid hold the same cells.
        const auto rows = ParseMemberRows(reply);
        QCOMPARE(rows.has_value(), readable);
        if (rows)
            QCOMPARE(RowCells(*rows), records);
        QCOMPARE(IsListReply(reply), readable);
        // Counted without reading them, as the results journal counts them.
        QCOMPARE(MemberRowCount(reply), records.size());
    }

    // The member fields are cut without building the braced text; they must stay what the
    // field-between rule gives for any piece, however malformed.
    void memberFieldsFollowTheFieldBetweenRule()
    {
        // Too few commas, too many, and braces inside fields. No piece is empty, which would be
        // dropped, and none holds "}{", which would split it, so each must give exactly one
        // record.
        const QStringList pieces = {
            QStringLiteral("10001,1,25,555"),
            QStringLiteral("10001"),
            QStringLiteral(","),
            QStringLiteral(",,,"),
            QStringLiteral(",,,,"),
            QStringLiteral("a,b"),
            QStringLiteral("a,b,c"),
            QStringLiteral("a}b,c,d,e}f"),
            QStringLiteral("a,b}c,d,e"),
            QStringLiteral("}"),
            QStringLiteral("a{b,1,c{,d"),
            QStringLiteral("x}"),
            QStringLiteral("张三,1,二十,群"),
        };
        for (const QString& piece : pieces) {
            // The braces are put back because the rule uses them as marks: the number starts at
            // "{" and the group ends at "}".
            const QString braced = u'{' + piece + u'}';
            const auto parsed = ParseMemberBatch(braced);
            QVERIFY(parsed);
            QCOMPARE(parsed->size(), 1);
            const MemberRecord& r = parsed->first();
            const QString comma = QStringLiteral(",");
            QCOMPARE(r.qq, TextBetween(braced, QStringLiteral("{"), comma, 1));
            QCOMPARE(r.sex, SexText(TextBetween(braced, comma, comma, 1)));
            QCOMPARE(r.age, TextBetween(braced, comma, comma, 2));
            // The last argument says which left mark to start from, counted from 1. In
            // "a}b,c,d,e}f" the text after the third comma is "e}f}", and the group is "e".
            QCOMPARE(r.group, TextBetween(braced, comma, QStringLiteral("}"), 3));
            QCOMPARE(RowCells(*ParseMemberRows(braced)), MemberCells(*parsed));
        }
    }

    void statusWords_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("noGroups");
        QTest::addColumn<bool>("memberEnd");
        QTest::newRow("empty") << QString() << true << true;
        // The two checks differ: "0" ends only a group search and "err-1" only a member
        // extraction, while an empty reply and "null" end both.
        QTest::newRow("0") << QStringLiteral("0") << true << false;
        QTest::newRow("null") << QStringLiteral("null") << true << true;
        QTest::newRow("err-1") << QStringLiteral("err-1") << false << true;
        // Status words are matched exactly, so other capitals or a trailing line end make the
        // reply an ordinary text.
        QTest::newRow("NULL") << QStringLiteral("NULL") << false << false;
        QTest::newRow("0 with line end") << QStringLiteral("0\r\n") << false << false;
        // Not an end word for either check; the extraction loop deals with it separately, as the
        // allowance being used up.
        QTest::newRow("on") << QStringLiteral("on") << false << false;
    }
    void statusWords()
    {
        QFETCH(QString, reply);
        QFETCH(bool, noGroups);
        QFETCH(bool, memberEnd);
        QCOMPARE(IsNoGroupsReply(reply), noGroups);
        QCOMPARE(IsMemberEndReply(reply), memberEnd);
    }
};

QTEST_GUILESS_MAIN(ReplyRecordsTest)
#include "ReplyRecordsTest.moc"
