// dovetrail-server against the requests a broken or hostile client sends, and its fault
// switches, over real HTTP on loopback on each of its stores: a status reply, nothing charged,
// nothing changed, the server still up.

#include "tests/e2e/ServerFixture.h"
#include "tests/support/RawConnection.h"

#include <vector>

class TestServerBadInput : public ServerFixture
{
    Q_OBJECT

public:
    using ServerFixture::ServerFixture;

private slots:
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply"); // empty: any non-empty text

        // One key serves the whole table: fields are enciphered with it and k sends it along, so a
        // row fails only for the defect it names.
        const QString key = MakeRequestKey();
        const QByteArray k = key.toLatin1();
        const QByteArray demo = EncipherField(kDemo, key).toLatin1();
        const QByteArray digest = Md5Hex(kDemoPassword).toLatin1();
        const auto enc = [&key](const QString& text) {
            return EncipherField(text, key).toLatin1();
        };
        const auto typed = [](const QString& text) {
            return EscapeTypedField(text).toLatin1();
        };
        // The search fields still to be added are, in order: keywords, scope, category,
        // sub-category, key, offset. So "x,0,19,0," + k + ",0" completes a well-formed search.
        const QByteArray group = "/dovetrail/getqun.asp?str=" + demo + ',' + digest + ',';
        // Here the key comes before the group numbers, since the list of groups is open-ended and
        // runs to the end of the request.
        const QByteArray members = "/dovetrail/getqq.asp?str=" + demo + ',' + digest + ',' + k + ',';
        // The two lengths fall on either side of the limit on the request line: 10,000 characters
        // get 414 before any field is looked at, while 3,200 hex digits get through and are
        // refused as a field, with 200 and ERR.
        const QByteArray huge(10'000, 'A');
        const QByteArray longHex(3'200, 'F');

        QTest::newRow("login without str") << QByteArray("/dovetrail/Login.asp") << 200 << QByteArray("ERR");
        QTest::newRow("login with empty str")
            << QByteArray("/dovetrail/Login.asp?str=") << 200 << QByteArray("ERR");
        QTest::newRow("login missing fields")
            << "/dovetrail/Login.asp?str=" + demo << 200 << QByteArray("ERR");
        QTest::newRow("login bad hex")
            << "/dovetrail/Login.asp?str=" + QByteArray(32, 'Z') + ',' + digest + ',' + k << 200
            << QByteArray("ERR");
        // 31 is an odd count, so the hex digits cannot pair up into whole bytes.
        QTest::newRow("login odd length")
            << "/dovetrail/Login.asp?str=" + demo.left(31) + ',' + digest + ',' + k << 200
            << QByteArray("ERR");
        QTest::newRow("login long hex")
            << "/dovetrail/Login.asp?str=" + longHex + ',' + digest + ',' + k << 200 << QByteArray("ERR");
        QTest::newRow("login 10000 characters")
            << "/dovetrail/Login.asp?str=" + huge + ',' + digest + ',' + k << 414 << QByteArray();
        // FF is no GBK lead byte, and 81 is a lead byte with nothing after it, so these bytes
        // cannot be decoded as GBK text.
        QTest::newRow("login digest not gbk")
            << "/dovetrail/Login.asp?str=" + demo + ",%FF%FE%81," + k << 200 << QByteArray("ERR");
        QTest::newRow("login sql in name")
            << "/dovetrail/Login.asp?str=" + enc(QStringLiteral("demo' OR '1'='1")) + ',' + digest + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("login sql in digest")
            << "/dovetrail/Login.asp?str=" + demo + ',' + typed(QStringLiteral("x' OR '1'='1")) + ',' + k
            << 200 << QByteArray("ERR");
        // The key field decodes to a percent sign and a NUL byte.
        QTest::newRow("login percent key")
            << "/dovetrail/Login.asp?str=" + demo + ',' + digest + ",%25%00" << 200 << QByteArray("ERR");
        QTest::newRow("probe lone percent")
            << QByteArray("/dovetrail/getinfo.asp?str=%,%") << 200 << QByteArray("ERR");

        // The request stops after the key, without an offset.
        QTest::newRow("search missing field")
            << group + typed(QStringLiteral("股票")) + ",0,19,0," + k << 200 << QByteArray("err-1");
        // 32 zeros have the form of a digest but do not match the password; a failed login here
        // gives the same err-1 as a malformed field.
        QTest::newRow("search wrong digest")
            << "/dovetrail/getqun.asp?str=" + demo + ',' + QByteArray(32, '0') + ",x,0,19,0," + k + ",0"
            << 200 << QByteArray("err-1");
        QTest::newRow("search offset text") << group + "x,0,19,0," + k + ",abc" << 200 << QByteArray("err-1");
        QTest::newRow("search offset negative")
            << group + "x,0,19,0," + k + ",-30" << 200 << QByteArray("err-1");
        QTest::newRow("search offset huge")
            << group + "x,0,19,0," + k + ",99999999999999999999" << 200 << QByteArray("err-1");
        QTest::newRow("search category all") << group + "x,0,all,0," + k + ",0" << 200 << QByteArray("err-1");
        QTest::newRow("search category 23") << group + "x,0,23,0," + k + ",0" << 200 << QByteArray("err-1");
        QTest::newRow("search scope 3") << group + "x,3,19,0," + k + ",0" << 200 << QByteArray("err-1");
        // From here two outcomes must be kept apart: "0" means the search was accepted and found
        // nothing, "err-1" means it was refused.
        QTest::newRow("search unknown sub-category")
            << group + typed(QStringLiteral("股票")) + ",0,19,999999," + k + ",0" << 200 << QByteArray("0");
        // Percent and underscore are the wildcards of SQL LIKE. Passed on unescaped they would
        // match practically every group; "0" shows that they are searched for as plain characters.
        QTest::newRow("search percent")
            << group + typed(QStringLiteral("%")) + ",0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search like wildcard")
            << group + typed(QStringLiteral("_")) + ",0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search sql") << group + typed(QStringLiteral("' OR 1=1; DROP TABLE groups; --")) +
                                           ",0,19,0," + k + ",0"
                                    << 200 << QByteArray("0");
        QTest::newRow("search not gbk") << group + "%FF%FF%81,0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search only spaces") << group + "%20%20,0,19,0," + k + ",0" << 200 << QByteArray("0");
        // Cut to 7,000 bytes so that the request stays under the length that gets 414 and is
        // refused for its long keyword instead.
        QTest::newRow("search 2000 characters")
            << group + typed(QStringLiteral("股").repeated(2000)).left(7000) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        // With the next row this pins the limit: 100 characters pass and 101 do not. It counts
        // characters, not bytes, as 100 of these take 200 bytes in GBK.
        QTest::newRow("search 100 characters")
            << group + typed(QStringLiteral("股").repeated(100)) + ",0,19,0," + k + ",0" << 200
            << QByteArray("0");
        QTest::newRow("search 101 characters")
            << group + typed(QStringLiteral("股").repeated(101)) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        // Ten words separated by spaces are accepted; the eleventh in the next row tips the search
        // into a refusal.
        QTest::newRow("search 10 keywords")
            << group + typed(QStringLiteral("a b c d e f g h i j")) + ",0,19,0," + k + ",0" << 200
            << QByteArray("0");
        QTest::newRow("search 11 keywords")
            << group + typed(QStringLiteral("a b c d e f g h i j k")) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        QTest::newRow("search 10000 characters")
            << group + huge + ",0,19,0," + k + ",0" << 414 << QByteArray();

        // Dropping the trailing comma ends the request at the key, with no group field at all.
        QTest::newRow("members without groups")
            << members.left(members.size() - 1) << 200 << QByteArray("err-1");
        QTest::newRow("members text group") << members + "abc" << 200 << QByteArray("err-1");
        QTest::newRow("members sql group")
            << members + "1;DROP%20TABLE%20groups" << 200 << QByteArray("err-1");
        QTest::newRow("members negative group") << members + "-5" << 200 << QByteArray("err-1");
        // Well-formed numbers that match no group give "null", not the "err-1" of a malformed
        // number.
        QTest::newRow("members unknown groups") << members + "1,2" << 200 << QByteArray("null");
        // The name was enciphered with the table's key, but another fresh key is sent, so it does
        // not decipher to demo.
        QTest::newRow("members wrong key")
            << "/dovetrail/getqq.asp?str=" + demo + ',' + digest + ',' + MakeRequestKey().toLatin1() + ",1"
            << 200 << QByteArray("err-1");

        // A full reset has five fields: name, question, answer, new password, key. This one has
        // four.
        QTest::newRow("reset missing field")
            << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(kQuestion) + ",x," + k << 200
            << QByteArray("ERR");
        QTest::newRow("reset empty password")
            << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(QString()) + ',' + enc(QString()) + ",," + k
            << 200 << QByteArray("ERR");
        QTest::newRow("reset sql answer") << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(QString()) +
                                                 ',' + enc(QStringLiteral("' OR ''='")) + ",abcdef1," + k
                                          << 200 << QByteArray("ERR");
        // A full sign-up has name, digest, question, answer and key; question and answer are left
        // out here.
        QTest::newRow("sign-up missing field")
            << "/dovetrail/Reg.asp?str=" + enc(QStringLiteral("x1")) + ',' + digest + ',' + k << 200
            << QByteArray("ERR");
        QTest::newRow("sign-up name starts with digit")
            << "/dovetrail/Reg.asp?str=" + enc(QStringLiteral("1abc")) + ',' + digest + ',' + enc(kQuestion) +
                   ',' + enc(QStringLiteral("a")) + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("sign-up digest not hex")
            << "/dovetrail/Reg.asp?str=" + enc(QStringLiteral("abc")) + ",%25%25," + enc(kQuestion) + ',' +
                   enc(QStringLiteral("a")) + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("sign-up empty answer")
            << "/dovetrail/Reg.asp?str=" + enc(QStringLiteral("abc")) + ',' + digest + ',' + enc(kQuestion) +
                   ',' + enc(QString()) + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("sign-up sql name")
            << "/dovetrail/Reg.asp?str=" + enc(QStringLiteral("a'); DROP TABLE accounts; --")) + ',' +
                   digest + ',' + enc(kQuestion) + ',' + enc(QStringLiteral("a")) + ',' + k
            << 200 << QByteArray("ERR");
        // Each field is well-formed; the sign-up fails only because demo is already in the data.
        QTest::newRow("sign-up existing name")
            << "/dovetrail/Reg.asp?str=" + demo + ',' + digest + ',' + enc(kQuestion) + ',' +
                   enc(QStringLiteral("a")) + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("unknown page") << QByteArray("/dovetrail/admin.asp?str=1") << 404 << QByteArray();
    }

    // Every row: a status reply in GBK, nothing charged, nothing changed, the server still up.
    void badInput()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        const Balances before = BalancesOf(kDemo, kDemoPassword);
        const RawReply answer = m_client.Raw(request);
        // Checked first, so that a dropped connection shows up as such and not as a wrong status.
        QVERIFY(answer.answered);
        QCOMPARE(answer.status, status);
        // Holds for the 404 and 414 rows too: error replies have the same content type as normal
        // ones.
        QCOMPARE(answer.contentType, QByteArray("text/plain; charset=gbk"));
        if (reply.isEmpty())
            QVERIFY(!answer.body.isEmpty());
        else
            QCOMPARE(answer.body, reply);
        QVERIFY(m_server->IsRunning());
        // Reading the balances takes a fresh login, so this also shows that the server still
        // answers after the bad request.
        QCOMPARE(BalancesOf(kDemo, kDemoPassword), before);
        // BalancesOf returns -1 for both balances when its login fails, and two failed logins
        // would compare equal. A positive balance rules that out.
        QVERIFY(before.members > 0);
    }

    void faultSwitches_data()
    {
        // A rule reads page:fault, optionally followed by a times count that limits how many
        // requests it hits.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("status"); // 0: no reply at all
        QTest::addColumn<bool>("emptyBody");
        QTest::newRow("delay") << "getinfo.asp:delay=50:times=1" << 200 << false;
        QTest::newRow("500 with body") << "getinfo.asp:500:times=1" << 500 << false;
        QTest::newRow("500 without body") << "getinfo.asp:500-empty:times=1" << 500 << true;
        QTest::newRow("garbage") << "getinfo.asp:garbage:times=1" << 200 << false;
        QTest::newRow("dropped") << "getinfo.asp:drop:times=1" << 0 << true;
        // "all" stands in place of a page name, so the getinfo.asp probe is hit as well.
        QTest::newRow("every page") << "all:500-empty:times=1" << 500 << true;
    }

    void faultSwitches()
    {
        QFETCH(QString, rule);
        QFETCH(int, status);
        QFETCH(bool, emptyBody);
        const QString key = MakeRequestKey();
        // The same probe is sent twice, so a difference between the two replies comes from the
        // fault alone.
        const QByteArray probe =
            "/dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' + key.toLatin1();
        QVERIFY(m_client.SetFault(rule));
        const RawReply faulty = m_client.Raw(probe);
        QCOMPARE(faulty.answered, status != 0);
        QCOMPARE(faulty.status, status);
        QCOMPARE(faulty.body.isEmpty(), emptyBody);
        // An asterisk marks a genuine probe reply. Only the delay row still delivers one, just
        // later; the garbage row also has status 200 and a body, but no asterisk.
        QCOMPARE(faulty.body.contains('*'), rule.contains(QStringLiteral("delay")));
        // times=1: the next request is served normally.
        const RawReply normal = m_client.Raw(probe);
        QCOMPARE(normal.status, 200);
        QVERIFY(normal.body.contains('*'));
    }

    // A fault's delay holds a worker, never an I/O thread, also on a page that is otherwise
    // answered on the I/O thread that read it: while more delayed searches wait than the front
    // has I/O threads, presence checks and member batches are answered; then each delayed search
    // gets its page, charged once.
    void delaysHoldNoIoThread()
    {
        constexpr int kDelayed = 6; // the front runs at most 4 I/O threads
        const QString groups =
            m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0);
        const QString group = ParseGroupPage(groups).records.value(0).number;
        QVERIFY(!group.isEmpty());
        const Balances before = BalancesOf(kDemo, kDemoPassword);
        QVERIFY(m_client.SetFault(QStringLiteral("getqun.asp:delay=3000:times=%1").arg(kDelayed)));
        const QString key = MakeRequestKey();
        const QByteArray search =
            "GET " +
            MakeRequestUrl(QStringLiteral("/dovetrail/"), QStringLiteral("getqun.asp"),
                           {EncipherField(kDemo, key), Md5Hex(kDemoPassword),
                            EscapeTypedField(QStringLiteral("股票")), QStringLiteral("0"),
                            QStringLiteral("19"), QStringLiteral("0"), key, QStringLiteral("0")})
                .toLatin1() +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> delayed;
        for (int i = 0; i < kDelayed; ++i) {
            delayed.push_back(std::make_unique<RawConnection>(m_server->Port()));
            QCOMPARE(delayed.back()->SendSome(search), search.size());
        }
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(m_client.Presence("12345").size(), 1);
            QVERIFY(ParseMemberBatch(m_client.MemberReply(kDemo, kDemoPassword, {group})));
        }
        for (const auto& connection : delayed) {
            connection->ReceiveSome(1, 0);
            QVERIFY2(connection->Received().isEmpty(), "a delayed search was answered before the others");
        }
        for (const auto& connection : delayed) {
            QTRY_VERIFY_WITH_TIMEOUT(
                (connection->ReceiveSome(1 << 16, 50), connection->Received().contains("}")), 30'000);
            QCOMPARE(connection->Status(), 200);
        }
        const Balances after = BalancesOf(kDemo, kDemoPassword);
        QCOMPARE(after.groups, before.groups - kDelayed * ParseGroupPage(groups).records.size());
    }

    void faultOnOnePage()
    {
        // Without a times count the rule stays in force until it is cleared.
        QVERIFY(m_client.SetFault(QStringLiteral("getqun.asp:drop")));
        QCOMPARE(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0),
                 QString());
        // Presence and login use other pages, so they must work while searches are being dropped.
        // Six fields are what a successful login returns.
        QCOMPARE(m_client.Presence("12345").size(), 1);
        QCOMPARE(SplitReplyFields(m_client.Login(kDemo, kDemoPassword), u',').size(), 6);
        // Has to come before the next search, which would otherwise be dropped too.
        QVERIFY(m_client.Raw("/control/clear").status == 200);
        QVERIFY(
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0))
                .total);
        // An unknown fault name must be refused when it is set, so that a misspelt rule cannot
        // pass for an active one.
        QVERIFY(!m_client.SetFault(QStringLiteral("getqun.asp:explode")));
    }
};

// The fixture's constructor needs a store kind, so the usual Qt Test main, which
// default-constructs the class, cannot be used here.
MIRROWBY_EACH_STORE_MAIN(TestServerBadInput)
#include "ServerBadInputTest.moc"
