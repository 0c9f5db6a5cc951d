// dovetrail-server's group search, member batches and presence over real HTTP on loopback, on
// each of its stores: pages that add up, every category, keyword rules, balances that run out.

#include "tests/e2e/ServerFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// The first sub-category id of a category in the shipped category file; 0 when it has none.
int FirstSubcategory(int category)
{
    QFile file(QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini"));
    // A file that cannot be opened gives -1, apart from the 0 of a category without
    // sub-categories, so that searchEveryCategory fails on it instead of skipping its sub-category
    // check.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool inSection = false;
    // Section headers are compared as whole lines, so the split has to take off both CR and LF; a
    // CR left at the end would keep "[19]" from matching.
    for (const QString& line : FromGbk(file.readAll()).split(QStringLiteral("\r\n"))) {
        // Each header decides anew whether the wanted section is open, so entries of later
        // sections are not picked up. Entries whose value is 0 or no number are passed over, since
        // toInt() gives 0 for both.
        if (line.startsWith(u'['))
            inSection = line == QStringLiteral("[%1]").arg(category);
        else if (inSection && line.contains(u'=') && line.section(u'=', 1).toInt() != 0)
            return line.section(u'=', 1).toInt();
    }
    return 0;
}

} // namespace

// Tests on the demo account compare balances before and after, since other tests spend from the
// same account. The two that run a balance down to nothing make an account of their own, so the
// demo account is not drained.
class TestServerSearch : public ServerFixture
{
    Q_OBJECT

public:
    using ServerFixture::ServerFixture;

private slots:
    void groupPagesAddUp()
    {
        const Balances before = BalancesOf(kDemo, kDemoPassword);
        const GroupPage first = ParseGroupPage(
            m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0));
        QVERIFY(first.total);
        const int total = *first.total;
        const int pageSize = 30;
        // With two pages or fewer, no page would have a full one on both sides of it, and the walk
        // below would show little about offsets.
        QVERIFY2(total > 2 * pageSize, "the demo search spans at least three pages");

        QSet<QString> seen;
        qint64 offset = 0;
        // A total of 90 is read at offsets 0, 30, 60 and 90; the last page must hold no records
        // and still report 90.
        while (offset <= total) { // the program also asks for the page at offset == total
            const GroupPage page = ParseGroupPage(
                m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, offset));
            QCOMPARE(page.total, total);
            // With a total of 75 the pages must hold 30, 30 and 15 records.
            QCOMPARE(page.records.size(), std::clamp<qint64>(total - offset, 0, pageSize));
            for (const GroupRecord& record : page.records) {
                QVERIFY(record.name.contains(QStringLiteral("股票")) ||
                        record.introduction.contains(QStringLiteral("股票")));
                seen.insert(record.number);
            }
            offset += pageSize;
        }
        // The page sizes already add up to the total, so a group served on two pages, and another
        // therefore missed, would show here as a smaller set.
        QCOMPARE(seen.size(), total);
        const Balances after = BalancesOf(kDemo, kDemoPassword);
        // Each group record delivered costs one, even when it was delivered before: a total of 75
        // costs 75 for the walk and 30 for the first fetch.
        QCOMPARE(after.groups, before.groups - total - first.records.size()); // page 1 was fetched twice
        QCOMPARE(after.members, before.members);
    }

    void searchEveryCategory_data()
    {
        QTest::addColumn<int>("category");
        // Both ends are included, which makes 23 rows; a category with a higher id is not tested
        // until this bound is raised.
        for (int category = 0; category <= 22; ++category)
            QTest::addRow("category %d", category) << category;
    }

    void searchEveryCategory()
    {
        QFETCH(int, category);
        // A bare "0" is taken as no hits. A reply without a readable total becomes -1, which fails
        // every check below and so cannot pass for an empty result.
        const auto total = [this, category](const QString& keywords, int scope, int subcategory) -> qint64 {
            const QString reply =
                m_client.GroupPageReply(kDemo, kDemoPassword, keywords, scope, category, subcategory, 0);
            if (reply == QStringLiteral("0"))
                return 0;
            return ParseGroupPage(reply).total.value_or(-1);
        };
        // Every introduction welcomes its readers; no group name does.
        const qint64 all = total(QStringLiteral("欢迎"), 2, 0);
        QVERIFY(all > 0);
        // Scope 1 looks at names only and scope 2 at introductions only. Scope 0 takes both, so
        // here it must find exactly what scope 2 finds.
        QCOMPARE(total(QStringLiteral("欢迎"), 1, 0), 0);
        QCOMPARE(total(QStringLiteral("欢迎"), 0, 0), all);
        QCOMPARE(total(QStringLiteral("欢迎"), -1, 0), all); // a scope box without a selection
        const int subcategory = FirstSubcategory(category);
        QVERIFY(subcategory >= 0);
        if (subcategory > 0) {
            const qint64 inSub = total(QStringLiteral("欢迎"), 2, subcategory);
            // Both bounds are strict: a server that ignored the sub-category would return the
            // whole category's total and fail.
            QVERIFY(inSub > 0 && inSub < all);
        }
    }

    void keywordRules_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("same");
        QTest::addColumn<int>("category");
        // The space after the keyword is a full-width one, so trimming ASCII spaces alone would
        // not be enough.
        QTest::newRow("spaces around") << "股票"
                                       << "  股票　" << 19;
        QTest::newRow("repeated keyword") << "股票"
                                          << "股票 股票" << 19;
        QTest::newRow("letter case") << "Linux"
                                     << "LINUX" << 12;
    }

    void keywordRules()
    {
        QFETCH(QString, keywords);
        QFETCH(QString, same);
        QFETCH(int, category);
        const GroupPage a =
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, keywords, 0, category, 0, 0));
        const GroupPage b =
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, same, 0, category, 0, 0));
        // Two searches that both found nothing would also agree, so there must be hits before the
        // totals are compared.
        QVERIFY(a.total.value_or(0) > 0);
        QCOMPARE(b.total, a.total);
    }

    void anyKeywordMatches()
    {
        const auto total = [this](const QString& keywords) {
            return ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, keywords, 1, 19, 0, 0))
                .total.value_or(-1);
        };
        const qint64 stocks = total(QStringLiteral("股票"));
        const qint64 funds = total(QStringLiteral("基金"));
        const qint64 both = total(QStringLiteral("股票 基金"));
        QVERIFY(stocks > 0 && funds > 0);
        // Totals of 40 and 25 allow 40 to 65 for the pair: 40 if one set lies within the other, 65
        // if no group has both words. Requiring both words could give 25 at most.
        QVERIFY(both >= std::max(stocks, funds) && both <= stocks + funds);
    }

    void groupBalanceRunsOut()
    {
        QVERIFY(NewAccount(QStringLiteral("pages")));
        const auto search = [this](qint64 offset) {
            return m_client.GroupPageReply(QStringLiteral("pages"), QStringLiteral("secret1"),
                                           QStringLiteral("欢迎"), 2, 19, 0, offset);
        };
        // Balance 25, page size 10: two whole pages, then a page cut to the 5 groups left.
        for (const int expected : {10, 10, 5}) {
            // The offset stays 0, so the same page is paid for again each time and only the
            // balance can shorten it.
            const GroupPage page = ParseGroupPage(search(0));
            QVERIFY(page.total);
            QCOMPARE(page.records.size(), expected);
        }
        QCOMPARE(search(0), QStringLiteral("on"));
        QCOMPARE(BalancesOf(QStringLiteral("pages"), QStringLiteral("secret1")).groups, 0);
    }

    void memberBatches()
    {
        const QStringList groups = SomeGroups(4);
        QCOMPARE(groups.size(), 4);
        const Balances before = BalancesOf(kDemo, kDemoPassword);
        const QString reply = m_client.MemberReply(kDemo, kDemoPassword, groups);
        // QQ numbers of 5 to 11 digits, sex code 1 or 2, ages 12 to 70.
        static const QRegularExpression records(
            QStringLiteral("^(\\{[1-9][0-9]{4,10},[12],(1[2-9]|[2-6][0-9]|70),[0-9]+\\})+$"));
        QVERIFY(records.match(reply).hasMatch());
        const auto members = ParseMemberBatch(reply);
        QVERIFY(members);

        QStringList order;
        QHash<QString, int> perGroup;
        for (const MemberRecord& member : *members) {
            // Only a change of group is recorded, so members in the order A, A, B, A would give A,
            // B, A and fail the comparison with the request.
            if (order.isEmpty() || order.back() != member.group)
                order.append(member.group);
            ++perGroup[member.group];
        }
        QCOMPARE(order, groups); // request order, each group's members together
        for (const int count : std::as_const(perGroup))
            QVERIFY(count >= 20 && count <= 500);
        QCOMPARE(BalancesOf(kDemo, kDemoPassword).members, before.members - members->size());

        // The same groups give the same members; unknown and empty fields are passed over.
        QCOMPARE(m_client.MemberReply(kDemo, kDemoPassword, groups), reply);
        const auto some = ParseMemberBatch(m_client.MemberReply(
            kDemo, kDemoPassword, {groups[0], QStringLiteral("99"), QString(), groups[1]}));
        QVERIFY(some);
        QCOMPARE(some->size(), perGroup[groups[0]] + perGroup[groups[1]]);
        QCOMPARE(m_client.MemberReply(kDemo, kDemoPassword, {QStringLiteral("99"), QStringLiteral("98")}),
                 QStringLiteral("null"));
    }

    void memberBalanceRunsOut()
    {
        QVERIFY(NewAccount(QStringLiteral("members")));
        const QStringList groups = SomeGroups(30);
        qint64 received = 0;
        int batch = 0;
        // The counter outlives the loop because the check after it needs to know where the loop
        // stopped. Replies of 250, 250 and a cut 100 would be followed by "on" at batch 3.
        for (; batch * 3 < groups.size(); ++batch) {
            const QString reply = m_client.MemberReply(QStringLiteral("members"), QStringLiteral("secret1"),
                                                       groups.mid(batch * 3, 3));
            if (reply == QStringLiteral("on"))
                break;
            const auto members = ParseMemberBatch(reply);
            QVERIFY(members);
            received += members->size();
        }
        QCOMPARE(received, 600); // the last batch was cut to what was left
        // Shows that the loop ended on "on" and not because the 30 groups were used up.
        QVERIFY(batch * 3 < groups.size());
        QCOMPARE(BalancesOf(QStringLiteral("members"), QStringLiteral("secret1")).members, 0);
    }

    void presence()
    {
        const auto members = ParseMemberBatch(m_client.MemberReply(kDemo, kDemoPassword, SomeGroups(1)));
        QVERIFY(members && members->size() >= 20);
        int online = 0;
        for (const MemberRecord& member : *members) {
            const QString reply = m_client.Presence(member.qq.toLatin1());
            QVERIFY(reply == QStringLiteral("1") || reply == QStringLiteral("0"));
            // Asking again must give the same answer; presence may not be drawn afresh for each
            // request.
            QCOMPARE(m_client.Presence(member.qq.toLatin1()), reply);
            online += reply == QStringLiteral("1");
        }
        // About a third: far from none and far from all for 20 to 500 members.
        QVERIFY2(online > 0 && online < members->size() * 2 / 3, qPrintable(QString::number(online)));
    }

    void presenceOfOtherText_data()
    {
        // The bytes go into the request as they stand, so rows that need escaping carry it
        // already; "%25" is a single percent sign.
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("letters") << QByteArray("abcde");
        QTest::newRow("leading zero") << QByteArray("0123456");
        // Twelve digits, one more than the longest number memberBatches accepts.
        QTest::newRow("too long") << QByteArray("123456789012");
        QTest::newRow("percent") << QByteArray("%25");
        QTest::newRow("not gbk") << QByteArray("%FF%FE%81");
        QTest::newRow("sql") << EscapeTypedField(QStringLiteral("1' OR '1'='1")).toLatin1();
        QTest::newRow("full-width digits") << EscapeTypedField(QStringLiteral("１２３４５６")).toLatin1();
    }

    void presenceOfOtherText()
    {
        QFETCH(QByteArray, number);
        // Text that is no valid number gets the same "0" as a member who is offline, not an error
        // reply.
        QCOMPARE(m_client.Presence(number), QStringLiteral("0"));
    }
};

// The moc include below has to stay, because a class with Q_OBJECT declared in a .cpp file needs
// its generated code compiled into that same file.
MIRROWBY_EACH_STORE_MAIN(TestServerSearch)
#include "ServerSearchTest.moc"
