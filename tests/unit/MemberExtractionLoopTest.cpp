/*
 * Runs RunMemberExtraction over made-up grid rows, with ScriptedHttp giving prepared replies and
 * RecordingExtractionReport keeping what the loop reports. The tests follow the loop from ticked
 * rows to batched request URLs, then from each kind of reply to the rows, running counts and way
 * of ending. The atomic stop flag is shared in both directions: a caller sets it to end the run,
 * and the loop sets it itself when the service ends the run.
 */
#include "workspace/MemberExtractionLoop.h"
#include "service/FieldCipher.h"
#include "tests/unit/WorkspaceDoubles.h"

#include <QTest>

namespace {

const QString kBase = QStringLiteral("http://127.0.0.1:18360/dovetrail/");

// Copies kBase, so it has to be defined after it: objects in one source file are initialised in
// the order of their definitions. The values after the base address are the user, the digest and
// the key, in the order in which the URL carries them.
const MemberQuery kQuery{kBase, QStringLiteral("A1B2C3"), QStringLiteral("0123456789abcdef0123456789abcdef"),
                         QStringLiteral("K1L2M3N4O5P6")};

// Group grid rows from a pattern, one character per row (row r holds group 100 + r):
// "y" ticked, "." unticked, "e" ticked without a group number, "o" and "Y" other tick texts.
QList<GroupGridRow> Rows(const QString& pattern)
{
    QList<GroupGridRow> rows;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // The number follows the row's place in the pattern, counting unticked rows too, so an
        // expected batch shows which rows were skipped: "y.y" gives 101 and 103.
        const QString number = QString::number(101 + i);
        switch (pattern[i].unicode()) {
        case u'y':
            rows.append({QStringLiteral("yes"), number});
            break;
        case u'e':
            rows.append({QStringLiteral("yes"), QString()});
            break;
        case u'o':
            rows.append({QStringLiteral("on"), number});
            break;
        case u'Y':
            rows.append({QStringLiteral("Yes"), number});
            break;
        default:
            rows.append({QStringLiteral("no"), number});
            break;
        }
    }
    return rows;
}

// A member reply with `count` records from group `group`.
QString Members(int count, int group = 555)
{
    QString reply;
    for (int i = 0; i < count; ++i)
        reply += u'{' + QString::number(20000 + i) + QStringLiteral(",1,20,") + QString::number(group) + u'}';
    // No records become "{}", a valid list without members. An empty string would mean something
    // else to the loop, namely that the service has stopped answering.
    return reply.isEmpty() ? QStringLiteral("{}") : reply;
}

// The group numbers of each request, joined by ",".
QStringList Batches(const ScriptedHttp& http)
{
    QStringList batches;
    // The first three fields are the user, the digest and the key; what follows them are the
    // groups. A request ending in "...,K1L2M3N4O5P6,101,102" gives "101,102".
    for (qsizetype i = 0; i < http.urls.size(); ++i)
        batches.append(http.Fields(i).mid(3).join(u','));
    return batches;
}

const QString kAllowance = QStringLiteral("QQ成员流量不足，请充值。");

} // namespace

// Lets QFETCH and addColumn carry the enum. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(ExtractionEnd)

class MemberExtractionLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void batches_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("batchSize");
        QTest::addColumn<QStringList>("batches");
        // Unticked rows take no place in a batch: rows 4 and 9 are passed over, and the first
        // batch closes only at row 6 with its fifth ticked row. The two groups left at the end go
        // out as a short batch.
        QTest::newRow("batch size 5, 12 of 14 ticked")
            << QStringLiteral("yyy.yyyy.yyyyy") << 5
            << QStringList{QStringLiteral("101,102,103,105,106"), QStringLiteral("107,108,110,111,112"),
                           QStringLiteral("113,114")};
        // The last row fills the second batch, and no empty third request may follow it.
        QTest::newRow("exact fill at the last row")
            << QStringLiteral("yyyyyyyyyy") << 5
            << QStringList{QStringLiteral("101,102,103,104,105"), QStringLiteral("106,107,108,109,110")};
        // After the batch is sent at row 6, the two unticked rows must not cause another request
        // with no groups in it.
        QTest::newRow("exact fill, unticked rows after it")
            << QStringLiteral("yyy.yy..") << 5 << QStringList{QStringLiteral("101,102,103,105,106")};
        QTest::newRow("one left after a full batch")
            << QStringLiteral("yyyyyy") << 5
            << QStringList{QStringLiteral("101,102,103,104,105"), QStringLiteral("106")};
        // A size of 0 or less never counts as filled, so the ticked rows gather until the rows run
        // out. The last rows here are unticked, which shows that the closing batch does not depend
        // on the final row being ticked.
        QTest::newRow("batch size 0: one batch at the last row")
            << QStringLiteral(".y.yy..") << 0 << QStringList{QStringLiteral("102,104,105")};
        QTest::newRow("batch size -3")
            << QStringLiteral("yy.y") << -3 << QStringList{QStringLiteral("101,102,104")};
        QTest::newRow("batch size 1")
            << QStringLiteral("y.y") << 1 << QStringList{QStringLiteral("101"), QStringLiteral("103")};
        QTest::newRow("nothing ticked") << QStringLiteral("....") << 5 << QStringList();
        QTest::newRow("no rows") << QString() << 5 << QStringList();
        // The tick text is compared exactly: "on" and "Yes" do not count, which leaves only row 4.
        QTest::newRow("only yes counts") << QStringLiteral("oY.y") << 5 << QStringList{QStringLiteral("104")};
        // A ticked row without a number still takes a place in the batch, as an empty field
        // between two commas.
        QTest::newRow("ticked row without a group number")
            << QStringLiteral("yey") << 5 << QStringList{QStringLiteral("101,,103")};
        // One request with a single empty field, unlike the rows above that expect an empty list
        // and so no request at all.
        QTest::newRow("only a row without a group number")
            << QStringLiteral("e") << 5 << QStringList{QString()};
    }
    void batches()
    {
        QFETCH(QString, pattern);
        QFETCH(int, batchSize);
        QFETCH(QStringList, batches);
        // One reply of two members for each expected batch, so three batches must come to six
        // members found.
        ScriptedHttp http(QStringList(batches.size(), Members(2)));
        RecordingExtractionReport report;
        std::atomic<bool> stop{false};
        const MemberExtractionResult result =
            RunMemberExtraction(http, kQuery, Rows(pattern), batchSize, stop, report);
        QCOMPARE(Batches(http), batches);
        QCOMPARE(http.unexpected, 0);
        for (qsizetype i = 0; i < http.urls.size(); ++i) {
            QVERIFY(http.urls[i].startsWith(kBase + QStringLiteral("getqq.asp?str=A1B2C3,") + kQuery.digest +
                                            u',' + kQuery.key + u','));
        }
        QCOMPARE(result.membersFound, 2 * int(batches.size()));
        QCOMPARE(result.end, ExtractionEnd::Finished);
        QCOMPARE(report.ended, 1);
        // A run that reaches its natural end leaves the caller's flag alone.
        QVERIFY(!stop);
    }

    void emptyGroupNumberGivesAnEmptyField()
    {
        ScriptedHttp http({Members(1)});
        RecordingExtractionReport report;
        std::atomic<bool> stop{false};
        RunMemberExtraction(http, kQuery, Rows(QStringLiteral("ey")), 5, stop, report);
        // The first comma closes the key and the second closes the empty field, so the empty
        // number still shows in the URL ahead of 102.
        QVERIFY(http.urls.value(0).endsWith(kQuery.key + QStringLiteral(",,102")));
    }

    void replies_data()
    {
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("stopSet");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("missed"); // groups whose members were not fetched
        QTest::addColumn<ExtractionEnd>("end");
        // The test sends three batches of five groups each, and these lists hold 3 + 2 + 4 = 9
        // members.
        QTest::newRow("three lists") << QStringList{Members(3), Members(2), Members(4)} << 3 << 9 << 0
                                     << false << 0 << 0 << ExtractionEnd::Finished;
        QTest::newRow("a batch without members") << QStringList{Members(3), QStringLiteral("{}"), Members(4)}
                                                 << 3 << 7 << 0 << false << 0 << 0 << ExtractionEnd::Finished;
        // "on" means that the allowance is used up: the three members already found stay, the user
        // gets one notice, the flag is set and the third batch is not requested. Neither dropped
        // batches nor missed groups are counted for it.
        QTest::newRow("on in the middle") << QStringList{Members(3), QStringLiteral("on"), Members(4)} << 2
                                          << 3 << 1 << true << 0 << 0 << ExtractionEnd::AllowanceUsedUp;
        QTest::newRow("on first") << QStringList{QStringLiteral("on")} << 1 << 0 << 1 << true << 0 << 0
                                  << ExtractionEnd::AllowanceUsedUp;
        // Ends the run as "on" does, but without a notice and with a different end value.
        QTest::newRow("err-1 in the middle")
            << QStringList{Members(3), QStringLiteral("err-1"), Members(4)} << 2 << 3 << 0 << true << 0 << 0
            << ExtractionEnd::EndedByService;
        QTest::newRow("null in the middle") << QStringList{Members(3), QStringLiteral("null"), Members(4)}
                                            << 2 << 3 << 0 << true << 0 << 0 << ExtractionEnd::EndedByService;
        // An empty reply: the service no longer answers; that batch and the rest are not fetched.
        QTest::newRow("empty in the middle") << QStringList{Members(3), QString(), Members(4)} << 2 << 3 << 0
                                             << true << 1 << 10 << ExtractionEnd::EndedByService;
        // A request that failed is not the same as an empty reply: only its own five groups are
        // missed and the loop goes on, so 3 + 4 = 7 members are found and the stop flag stays
        // unset.
        QTest::newRow("no reply in the middle: that batch is dropped")
            << QStringList{Members(3), kNoReply, Members(4)} << 3 << 7 << 0 << false << 1 << 5
            << ExtractionEnd::Finished;
        QTest::newRow("error page in the middle: that batch is dropped")
            << QStringList{Members(3), QStringLiteral("<html>500 Internal Server Error</html>"), Members(4)}
            << 3 << 7 << 0 << false << 1 << 5 << ExtractionEnd::Finished;
        // Failed requests alone never end the run. All three batches are tried, 3 * 5 = 15 groups
        // are missed, and the end is still Finished.
        QTest::newRow("no reply at all") << QStringList{kNoReply, kNoReply, kNoReply} << 3 << 0 << 0 << false
                                         << 3 << 15 << ExtractionEnd::Finished;
    }
    void replies()
    {
        QFETCH(QStringList, replies);
        QFETCH(int, requests);
        QFETCH(int, found);
        QFETCH(int, notices);
        QFETCH(bool, stopSet);
        QFETCH(int, dropped);
        QFETCH(int, missed);
        QFETCH(ExtractionEnd, end);
        ScriptedHttp http(replies);
        RecordingExtractionReport report;
        std::atomic<bool> stop{false};
        const MemberExtractionResult result =
            RunMemberExtraction(http, kQuery, Rows(QStringLiteral("yyyyy.yyyyy.yyyyy")), 5, stop, report);
        QCOMPARE(http.urls.size(), requests);
        // Counts requests made, including those that brought no usable reply.
        QCOMPARE(result.batchesSent, requests);
        QCOMPARE(result.membersFound, found);
        // With 0 notices this is an empty list, so the comparison also proves that no notice was
        // given.
        QCOMPARE(report.notices, QStringList(notices, kAllowance));
        QCOMPARE(stop.load(), stopSet);
        QCOMPARE(result.batchesDropped, dropped);
        QCOMPARE(result.groupsMissed, missed);
        QCOMPARE(result.end, end);
        QCOMPARE(report.ended, 1);
        QCOMPARE(report.result.membersFound, found);
        // Adds up the rows handed to the report, which must match the total in the result: a
        // member may be neither counted without being shown nor shown without being counted.
        int written = 0;
        for (const MemberBatchStep& batch : report.batches)
            written += batch.Size();
        QCOMPARE(written, found);
        // Only replies whose rows follow are handed over: no status word, error page or lost batch.
        QCOMPARE(report.calls.size(), 2 * qsizetype(report.batches.size()));
    }

    void rowsAndCounts()
    {
        ScriptedHttp http(
            {QStringLiteral("{1,1,20,101}{2,0,30,101}{3,,,102}"), QStringLiteral("{4,2,40,106}")});
        RecordingExtractionReport report;
        std::atomic<bool> stop{false};
        RunMemberExtraction(http, kQuery, Rows(QStringLiteral("yyyyyy")), 5, stop, report);
        QCOMPARE(report.batches.size(), size_t(2));
        const MemberBatchStep& first = report.batches[0];
        // Rows are numbered from 1, and rowCount is one more than the last row filled: three
        // records fill rows 1 to 3, giving 4. The next batch starts at row 4 and gives 5.
        QCOMPARE(first.firstRow, 1);
        QCOMPARE(first.rowCount, 4);
        QCOMPARE(first.countText, QStringLiteral("已搜索QQ成员数量：3条数据"));
        // Sex code 1 becomes 男, while 0 and an empty code become 女; a missing age stays an empty
        // cell.
        QCOMPARE(GridRows(first),
                 (QList<QStringList>{
                     {QStringLiteral("1"), QStringLiteral("男"), QStringLiteral("20"), QStringLiteral("101")},
                     {QStringLiteral("2"), QStringLiteral("女"), QStringLiteral("30"), QStringLiteral("101")},
                     {QStringLiteral("3"), QStringLiteral("女"), QString(), QStringLiteral("102")}}));
        const MemberBatchStep& second = report.batches[1];
        QCOMPARE(second.firstRow, 4);
        QCOMPARE(second.rowCount, 5);
        // The count runs over the whole extraction, 3 + 1, and not over this batch alone.
        QCOMPARE(second.countText, QStringLiteral("已搜索QQ成员数量：4条数据"));
        QCOMPARE(GridRows(second),
                 QList<QStringList>{(QStringList{QStringLiteral("4"), QStringLiteral("女"),
                                                 QStringLiteral("40"), QStringLiteral("106")})});
        // Each reply is handed over before its rows, the first row it will fill with it.
        QCOMPARE(report.calls,
                 (QStringList{QStringLiteral("arrived 1 {1,1,20,101}{2,0,30,101}{3,,,102}"),
                              QStringLiteral("rows 1"), QStringLiteral("arrived 4 {4,2,40,106}"),
                              QStringLiteral("rows 4")}));
    }

    void stopTakesEffectAfterTheBatchInHand()
    {
        ScriptedHttp http({Members(3), Members(2), Members(4)});
        std::atomic<bool> stop{false};
        // Sets the flag while the second request is under way. Its reply is still taken in, so 3 +
        // 2 = 5 members are found, and the third batch is never sent.
        http.beforeReply = [&](int n) {
            if (n == 2)
                stop = true;
        };
        RecordingExtractionReport report;
        const MemberExtractionResult result =
            RunMemberExtraction(http, kQuery, Rows(QStringLiteral("yyyyy.yyyyy.yyyyy")), 5, stop, report);
        QCOMPARE(http.urls.size(), 2);
        QCOMPARE(result.membersFound, 5);
        QCOMPARE(result.end, ExtractionEnd::Stopped);
        QCOMPARE(report.ended, 1);
    }

    void stopAlreadySetEndsAfterTheFirstRow()
    {
        ScriptedHttp http;
        std::atomic<bool> stop{true};
        RecordingExtractionReport report;
        // Two ticked rows do not fill a batch of five, so a run that ignored the flag would send
        // them as a short batch at the end. Stopping discards them, yet the report still gets its
        // one end call.
        const MemberExtractionResult result =
            RunMemberExtraction(http, kQuery, Rows(QStringLiteral("yy")), 5, stop, report);
        QCOMPARE(http.urls.size(), 0);
        QCOMPARE(result.end, ExtractionEnd::Stopped);
        QCOMPARE(report.ended, 1);
    }

    void newQueryEnciphersTheUserUnderItsOwnKey()
    {
        const MemberQuery query = NewMemberQuery(kBase, QStringLiteral("demo"), QStringLiteral("d"));
        QVERIFY(!query.key.isEmpty());
        // Deciphers the user with the key that the query itself carries, so the test needs no
        // fixed key or cipher text. The digest goes into the URL as it was given.
        QCOMPARE(DecipherField(query.user, query.key), QStringLiteral("demo"));
        QCOMPARE(MemberBatchUrl(query, {QStringLiteral("1"), QStringLiteral("2")}),
                 kBase + QStringLiteral("getqq.asp?str=") + query.user + QStringLiteral(",d,") + query.key +
                     QStringLiteral(",1,2"));
    }
};

QTEST_GUILESS_MAIN(MemberExtractionLoopTest)
#include "MemberExtractionLoopTest.moc"
