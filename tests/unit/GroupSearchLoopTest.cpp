/*
 * Runs the paged group search against a scripted HTTP double and a recording report, so no server
 * is needed. The data rows pair a list of replies with the requests, group count and end state
 * they should lead to. The search asks for a page, reads a total and records from the reply,
 * reports a page step and moves its offset on; with the category "all" it repeats this for
 * categories 0 to 22. The tests compare the recorded URLs with what was reported, and expect one
 * end report whose count matches the returned result.
 */
#include "workspace/GroupSearchLoop.h"
#include "service/FieldCipher.h"
#include "tests/unit/WorkspaceDoubles.h"

#include <QTest>

namespace {

const QString kBase = QStringLiteral("http://127.0.0.1:18360/dovetrail/");

// A list reply: the total, then `count` records numbered from 10000 + first.
QString Page(int total, int first, int count)
{
    // Page(2, 0, 2) gives {2}{10000*fgf*群0*fgf*简介0}{10001*fgf*群1*fgf*简介1}. The total and the count
    // are independent, so a test can build pages shorter than the total promises.
    QString reply = u'{' + QString::number(total) + u'}';
    for (int i = first; i < first + count; ++i) {
        const QString n = QString::number(i);
        reply += u'{' + QString::number(10000 + i) + QStringLiteral("*fgf*群") + n +
                 QStringLiteral("*fgf*简介") + n + u'}';
    }
    return reply;
}

// The values follow the member order of the query. A search through all categories carries
// sub-category "0", a single one "327".
GroupSearchQuery Query(const QString& category)
{
    return GroupSearchQuery{kBase,
                            QStringLiteral("A1B2C3"),
                            QStringLiteral("0123456789abcdef0123456789abcdef"),
                            QStringLiteral("股票"),
                            0,
                            category,
                            category == u"all" ? QStringLiteral("0") : QStringLiteral("327"),
                            QStringLiteral("K1L2M3N4O5P6")};
}

// "category/offset" of every request.
QStringList Requests(const ScriptedHttp& http)
{
    QStringList requests;
    for (qsizetype i = 0; i < http.urls.size(); ++i) {
        const QStringList fields = http.Fields(i);
        // Fields 4 and 7 are the category and the offset, as in "19/100". value() gives an empty
        // string for a missing field, so a malformed URL shows up as a mismatch and does not stop
        // the run.
        requests.append(fields.value(4) + u'/' + fields.value(7));
    }
    return requests;
}

QStringList Offsets(const QString& category, std::initializer_list<int> offsets)
{
    QStringList list;
    for (int offset : offsets)
        list.append(category + u'/' + QString::number(offset));
    return list;
}

// With a total of 2 and a page size of 100, one request completes a category, so one reply here
// stands for one category. Record numbers go on from category to category: the second starts at
// 10002.
QStringList SinglePages(int count)
{
    QStringList replies;
    for (int c = 0; c < count; ++c)
        replies.append(Page(2, 2 * c, 2));
    return replies;
}

// The notice is compared word for word with what the search reports when the server answers "on".
const QString kAllowance = QStringLiteral("QQ群流量不足，请充值。");

} // namespace

// QTest can hold a SearchEnd in a data column only once it is a registered metatype. The macro has
// to stand outside any namespace and before the first use of the column.
Q_DECLARE_METATYPE(SearchEnd)

class GroupSearchLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void requestFields()
    {
        GroupSearchQuery query = Query(QStringLiteral("19"));
        // The space, comma, ampersand, hash, percent and equals signs could each break the URL or
        // its field list if sent as they are, yet the decoded field must equal this text.
        query.keywords = QStringLiteral("股票 A股,&#%=x");
        query.scope = -1;
        ScriptedHttp http({Page(250, 0, 100), Page(250, 100, 100), Page(250, 200, 50)});
        RecordingSearchReport report;
        std::atomic<bool> stop{false};
        RunGroupSearch(http, query, 100, stop, report);

        QCOMPARE(http.urls.size(), 3);
        for (qsizetype i = 0; i < http.urls.size(); ++i) {
            const QString& url = http.urls[i];
            QVERIFY(url.startsWith(kBase + QStringLiteral("getqun.asp?str=")));
            // Eight fields need seven separators, so a raw comma from the keywords would make this
            // eight.
            QCOMPARE(url.count(u','), 7); // the keywords' comma cannot add a field
            QVERIFY(!url.contains(u' ') && !url.contains(u'&') && !url.contains(u'#'));
            QCOMPARE(http.Fields(i),
                     (QStringList{query.user, query.digest, query.keywords, QStringLiteral("-1"),
                                  QStringLiteral("19"), QStringLiteral("327"), query.key,
                                  QString::number(100 * i)}));
        }
    }

    // No key is passed in, so the query has to make one and carry it along. The user field is
    // therefore checked by deciphering it with that key, not against a fixed text.
    void newQueryEnciphersTheUserUnderItsOwnKey()
    {
        const GroupSearchQuery query =
            NewGroupSearchQuery(kBase, QStringLiteral("demo"), QStringLiteral("d"), QStringLiteral("k"), 2,
                                QStringLiteral("5"), QStringLiteral("79"));
        QVERIFY(!query.key.isEmpty());
        QCOMPARE(DecipherField(query.user, query.key), QStringLiteral("demo"));
        QCOMPARE(query.scope, 2);
        QCOMPARE(query.subCategory, QStringLiteral("79"));
    }

    // The offset grows by the page size, and another page is asked for while it is not above the
    // total. For a total of 250 the offsets are 0, 100 and 200, and 300 ends the search.
    void paging_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("found");
        const QString c = QStringLiteral("19");
        QTest::newRow("total 250") << 100
                                   << QStringList{Page(250, 0, 100), Page(250, 100, 100), Page(250, 200, 50)}
                                   << Offsets(c, {0, 100, 200}) << 250;
        // 200 is not above 200, so a third request goes out and brings a list without records.
        QTest::newRow("total 200 asks for offset 200")
            << 100 << QStringList{Page(200, 0, 100), Page(200, 100, 100), QStringLiteral("{200}")}
            << Offsets(c, {0, 100, 200}) << 200;
        QTest::newRow("total 200, offset 200 answered 0")
            << 100 << QStringList{Page(200, 0, 100), Page(200, 100, 100), QStringLiteral("0")}
            << Offsets(c, {0, 100, 200}) << 200;
        // A list whose total is 0 counts as a finished search; the bare reply "0" on a first page
        // ends as NoResults instead.
        QTest::newRow("first list with total 0")
            << 100 << QStringList{QStringLiteral("{0}")} << Offsets(c, {0}) << 0;
        // Paging goes by the total and not by the records received: 100 is within 150, so a second
        // request follows an empty page.
        QTest::newRow("a total and no records")
            << 100 << QStringList{QStringLiteral("{150}"), QStringLiteral("{150}")} << Offsets(c, {0, 100})
            << 0;
        // Ten records arrive per page, yet the offset still moves by 100, giving 30 groups from
        // three requests.
        QTest::newRow("short pages still move by the page size")
            << 100 << QStringList{Page(250, 0, 10), Page(250, 10, 10), Page(250, 20, 10)}
            << Offsets(c, {0, 100, 200}) << 30;
        // The offset cannot move: one page per pass instead of the same page over and over.
        QTest::newRow("page size 0") << 0 << QStringList{Page(250, 0, 100)} << Offsets(c, {0}) << 100;
        QTest::newRow("page size -1") << -1 << QStringList{Page(250, 0, 100)} << Offsets(c, {0}) << 100;
    }
    void paging()
    {
        QFETCH(int, pageSize);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, requests);
        QFETCH(int, found);
        ScriptedHttp http(replies);
        RecordingSearchReport report;
        std::atomic<bool> stop{false};
        const GroupSearchResult result =
            RunGroupSearch(http, Query(QStringLiteral("19")), pageSize, stop, report);
        QCOMPARE(Requests(http), requests);
        QCOMPARE(http.unexpected, 0);
        QCOMPARE(result.groupsFound, found);
        QCOMPARE(result.end, SearchEnd::Finished);
        // The end is reported once, and the report must carry the same count as the returned
        // result.
        QCOMPARE(report.ended, 1);
        QCOMPARE(report.result.groupsFound, found);
        QCOMPARE(report.Rows().size(), found);
        // The first group sits in row 1, so the grid needs one row more than the groups found. The
        // check for pages comes first because back() must not be called on an empty container.
        if (!report.pages.empty())
            QCOMPARE(report.pages.back().rowCount, found + 1);
    }

    // Each reply kind on a first and on a later page, for one category and for all of them.
    void outcomes_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("notices");
        QTest::addColumn<SearchEnd>("end");
        const QString c = QStringLiteral("19");
        const QString first = Page(250, 0, 100);
        const auto one = [&](const char* name, const QStringList& replies, std::initializer_list<int> offsets,
                             int found, int notices, SearchEnd end) {
            // The category is fixed here, so the rows below differ in replies and outcome alone.
            QTest::newRow(name) << c << replies << Offsets(c, offsets) << found << notices << end;
        };
        // On a first page "on" ends the search as AllowanceUsedUp with one notice. On a later page
        // the notice still appears, but the search counts as Finished and keeps its rows.
        one("first on", {QStringLiteral("on")}, {0}, 0, 1, SearchEnd::AllowanceUsedUp);
        one("first 0", {QStringLiteral("0")}, {0}, 0, 0, SearchEnd::NoResults);
        one("first null", {QStringLiteral("null")}, {0}, 0, 0, SearchEnd::NoResults);
        // An empty reply and no reply are different outcomes: the first is Unreadable, the second
        // Failed.
        one("first empty", {QString()}, {0}, 0, 0, SearchEnd::Unreadable);
        one("first unreadable", {QStringLiteral("<html>500 Internal Server Error</html>")}, {0}, 0, 0,
            SearchEnd::Unreadable);
        // Without a numeric total the whole reply is rejected, and the well-formed record behind
        // it is not counted.
        one("first total not a number", {QStringLiteral("{many}{1*fgf*a*fgf*b}")}, {0}, 0, 0,
            SearchEnd::Unreadable);
        one("first without reply", {kNoReply}, {0}, 0, 0, SearchEnd::Failed);
        one("later on", {first, QStringLiteral("on")}, {0, 100}, 100, 1, SearchEnd::Finished);
        one("later 0", {first, QStringLiteral("0")}, {0, 100}, 100, 0, SearchEnd::Finished);
        one("later null", {first, QStringLiteral("null")}, {0, 100}, 100, 0, SearchEnd::Finished);
        one("later empty", {first, QString()}, {0, 100}, 100, 0, SearchEnd::Finished);
        // Not a list: no rows from it, and the next page is still asked for.
        one("later unreadable", {first, QStringLiteral("<html>x}{y</html>"), Page(250, 200, 50)},
            {0, 100, 200}, 150, 0, SearchEnd::Finished);
        // A lost connection is Failed even on a later page, while the 100 groups already found
        // stay in the result.
        one("later without reply", {first, kNoReply}, {0, 100}, 100, 0, SearchEnd::Failed);

        const QString all = QStringLiteral("all");
        QStringList every;
        // The 23 categories run from 0 to 22, and with short pages each is asked for at offset 0
        // alone.
        for (int n = 0; n < 23; ++n)
            every.append(QString::number(n) + QStringLiteral("/0"));
        QTest::newRow("all: every category")
            << all << SinglePages(23) << every << 46 << 0 << SearchEnd::Finished;

        // A category without such groups answers "0" or "null"; the categories after it are
        // still searched. Empty or unreadable text ends the search.
        for (const QString& none : {QStringLiteral("0"), QStringLiteral("null")}) {
            // Five categories with groups, one without and 17 more make 23 requests and 22 times
            // 2, or 44, groups.
            QStringList replies = SinglePages(5);
            replies << none << SinglePages(17);
            QTest::addRow("all: %s for one category, the next follows", qPrintable(none))
                << all << replies << every << 44 << 0 << SearchEnd::Finished;
        }
        for (const QString& broken : {QString(), QStringLiteral("<html>500</html>")}) {
            // The sixth reply is the broken one: six requests have gone out and five pages of 2
            // give 10 groups.
            QStringList replies = SinglePages(5);
            replies << broken;
            QTest::addRow("all: first reply \"%s\" ends the search", qPrintable(broken))
                << all << replies << every.mid(0, 6) << 10 << 0 << SearchEnd::Unreadable;
        }
        // Unlike a single category, which ends as NoResults on "0", a pass through all of them
        // ends as Finished even when nothing was found.
        QTest::newRow("all: no category has such groups")
            << all << QStringList(23, QStringLiteral("0")) << every << 0 << 0 << SearchEnd::Finished;

        QStringList laterOn = SinglePages(3);
        // Category 3 promises 300 groups and is cut off by "on" at offset 100, so it gives 100
        // groups and the search goes on with category 4. The last 19 pages start again at record
        // 10000, and these repeated numbers are counted like new ones: 6 + 100 + 38 is 144.
        laterOn << Page(300, 6, 100) << QStringLiteral("on") << SinglePages(19);
        QStringList laterOnRequests = every.mid(0, 4);
        laterOnRequests << QStringLiteral("3/100") << every.mid(4);
        QTest::newRow("all: on on a later page, the next category follows")
            << all << laterOn << laterOnRequests << 6 + 100 + 38 << 1 << SearchEnd::Finished;

        // The third category answers "on" at once, so no further category is tried and the 4
        // groups from the first two remain.
        QStringList firstOn = SinglePages(2);
        firstOn.append(QStringLiteral("on"));
        QTest::newRow("all: on on a first page ends the search")
            << all << firstOn << every.mid(0, 3) << 4 << 1 << SearchEnd::AllowanceUsedUp;

        QStringList lost = SinglePages(7);
        lost.append(kNoReply);
        QTest::newRow("all: no reply ends the search")
            << all << lost << every.mid(0, 8) << 14 << 0 << SearchEnd::Failed;
    }
    void outcomes()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, requests);
        QFETCH(int, found);
        QFETCH(int, notices);
        QFETCH(SearchEnd, end);
        ScriptedHttp http(replies);
        RecordingSearchReport report;
        std::atomic<bool> stop{false};
        const GroupSearchResult result = RunGroupSearch(http, Query(category), 100, stop, report);
        QCOMPARE(Requests(http), requests);
        QCOMPARE(http.unexpected, 0);
        QCOMPARE(result.groupsFound, found);
        QCOMPARE(result.end, end);
        // This builds a list of that many copies of the same notice, so both the number and the
        // wording are checked.
        QCOMPARE(report.notices, QStringList(notices, kAllowance));
        QCOMPARE(report.ended, 1);
        QCOMPARE(report.result.groupsFound, found);
        // One row numbering across pages and categories, every field but category and offset alike.
        const QStringList rows = report.Rows();
        QCOMPARE(rows.size(), found);
        for (qsizetype i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i].startsWith(QString::number(i + 1) + u':'), qPrintable(rows[i]));
        for (qsizetype i = 0; i < http.urls.size(); ++i) {
            const QStringList fields = http.Fields(i);
            // Fields 0 to 3 and 5 to 6 must match the first request. The user and the key among
            // them therefore stay the same for the whole search and are not renewed per page.
            QCOMPARE(fields.mid(0, 4), http.Fields(0).mid(0, 4));
            QCOMPARE(fields.mid(5, 2), http.Fields(0).mid(5, 2));
        }
    }

    void panelTextsAndProgress_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("progress"); // "maximum/position" per page
        // The panel text is set once before the first page is counted, showing the total from the
        // first reply, and again after each page, so three pages give four texts. The progress
        // position is the number of groups so far plus one, which takes the last page to 251 of
        // 250.
        QTest::newRow("one category")
            << QStringLiteral("19") << QStringList{Page(250, 0, 100), Page(250, 100, 100), Page(250, 200, 50)}
            << QStringList{QStringLiteral("以搜索群数量：0/250"), QStringLiteral("以搜索群数量：100/250"),
                           QStringLiteral("以搜索群数量：200/250"), QStringLiteral("以搜索群数量：250/250")}
            << QStringList{QStringLiteral("250/101"), QStringLiteral("250/201"), QStringLiteral("250/251")};
        QStringList allReplies = SinglePages(2);
        allReplies.append(QString());
        // No overall total is known when searching every category, so the text shows the count
        // alone and progress runs over the 23 categories by their index.
        QTest::newRow("every category")
            << QStringLiteral("all") << allReplies
            << QStringList{QStringLiteral("以搜索群数量：0"), QStringLiteral("以搜索群数量：2"),
                           QStringLiteral("以搜索群数量：4")}
            << QStringList{QStringLiteral("23/0"), QStringLiteral("23/1")};
    }
    void panelTextsAndProgress()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, replies);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, progress);
        ScriptedHttp http(replies);
        RecordingSearchReport report;
        std::atomic<bool> stop{false};
        RunGroupSearch(http, Query(category), 100, stop, report);
        QCOMPARE(report.panelTexts, texts);
        QStringList shown;
        for (const GroupPageStep& page : report.pages)
            shown.append(QString::number(page.progressMaximum) + u'/' +
                         QString::number(page.progressPosition));
        QCOMPARE(shown, progress);
    }

    void stop_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("stopDuring"); // request number
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("found");
        // The page whose request was under way when the stop came still counts: 100 after one
        // request, 200 after two, and 3 times 90 in the pass through all categories.
        QTest::newRow("during the first page") << QStringLiteral("19") << 1 << 1 << 100;
        QTest::newRow("during a later page") << QStringLiteral("19") << 2 << 2 << 200;
        QTest::newRow("during a pass of all categories") << QStringLiteral("all") << 3 << 3 << 270;
    }
    void stop()
    {
        QFETCH(QString, category);
        QFETCH(int, stopDuring);
        QFETCH(int, requests);
        QFETCH(int, found);
        // More replies are ready than the search may use, so it has to end because of the flag and
        // not because the script ran out.
        ScriptedHttp http({Page(250, 0, 100), Page(250, 100, 100), Page(250, 200, 50), Page(250, 300, 50)});
        // A total of 90 is below the page size of 100, so each category takes one request and the
        // third request belongs to the third category.
        if (category == u"all")
            http.replies = {Page(90, 0, 90), Page(90, 90, 90), Page(90, 180, 90), Page(90, 270, 90)};
        std::atomic<bool> stop{false};
        // The hook sets the flag before the reply is handed over, so the search receives this page
        // with the stop already requested. Requests are counted from 1.
        http.beforeReply = [&](int n) {
            if (n == stopDuring)
                stop = true;
        };
        RecordingSearchReport report;
        const GroupSearchResult result = RunGroupSearch(http, Query(category), 100, stop, report);
        QCOMPARE(http.urls.size(), requests);
        QCOMPARE(result.groupsFound, found);
        QCOMPARE(report.Rows().size(), found); // the page in hand is still written
        QCOMPARE(result.end, SearchEnd::Stopped);
        QCOMPARE(report.ended, 1);
    }

    void recordsPassUnchanged()
    {
        // A record is split at its first two separators. In the first one the third separator
        // stays inside the last field as "cd*fgf*intro"; in the second the last field is empty and
        // must still appear as a column.
        ScriptedHttp http({QStringLiteral("{2}{10*fgf*ab*fgf*cd*fgf*intro}{11*fgf*名称*fgf*}")});
        RecordingSearchReport report;
        std::atomic<bool> stop{false};
        RunGroupSearch(http, Query(QStringLiteral("19")), 100, stop, report);
        QCOMPARE(report.pages.size(), size_t(1));
        const GroupPageStep& page = report.pages.front();
        QCOMPARE(page.firstRow, 1);
        QCOMPARE(page.rowCount, 3);
        QCOMPARE(GridRows(page),
                 (QList<QStringList>{{QStringLiteral("yes"), QStringLiteral("1"), QStringLiteral("10"),
                                      QStringLiteral("ab"), QStringLiteral("cd*fgf*intro")},
                                     {QStringLiteral("yes"), QStringLiteral("2"), QStringLiteral("11"),
                                      QStringLiteral("名称"), QString()}}));
    }
};

QTEST_GUILESS_MAIN(GroupSearchLoopTest)
#include "GroupSearchLoopTest.moc"
