// dovetrail-server over real HTTP on loopback, spoken to as the program speaks to it, on each
// of its stores.

#include "tests/support/EachStore.h"
#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"
#include "workspace/ReplyRecords.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kDemo = QStringLiteral("demo");
const QString kDemoPassword = QStringLiteral("demo123");
// Limits of every account signed up in these tests: members, groups, page size, batch size.
const QString kSignUpLimits = QStringLiteral("600:25:10:3");
// The server's guessing limits, but for more sign-ups than one address gets in a day.
const QString kGuessLimits = QStringLiteral("5:30:100");
const QString kQuestion = QStringLiteral("我的出生地是？");

struct Balances
{
    qint64 members = -1;
    qint64 groups = -1;
    bool operator==(const Balances&) const = default;
};

// The first sub-category id of a category in the shipped category file; 0 when it has none.
int FirstSubcategory(int category)
{
    QFile file(QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool inSection = false;
    for (const QString& line : FromGbk(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(u'['))
            inSection = line == QStringLiteral("[%1]").arg(category);
        else if (inSection && line.contains(u'=') && line.section(u'=', 1).toInt() != 0)
            return line.section(u'=', 1).toInt();
    }
    return 0;
}

QString Repeat(const QString& text, int times)
{
    return text.repeated(times);
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

public:
    explicit TestServer(TestStore::Kind store) : m_store(store) {}

private:
    const TestStore::Kind m_store;
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;

    QString LogFile() const { return m_dir.filePath(QStringLiteral("server.log")); }

    bool StartServer(const QStringList& extra = {})
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), m_db, LogFile());
        if (!m_server->Start(QStringList{QStringLiteral("--signup-limits"), kSignUpLimits,
                                         QStringLiteral("--guess-limits"), kGuessLimits} +
                             extra)) {
            qWarning() << m_server->Error();
            return false;
        }
        m_client = ServerClient(m_server->Port());
        return true;
    }

    Balances BalancesOf(const QString& name, const QString& password) const
    {
        const QStringList fields = SplitReplyFields(m_client.Login(name, password), u',');
        if (fields.size() != 6)
            return {};
        return {fields[2].toLongLong(), fields[3].toLongLong()};
    }

    // A fresh account with the sign-up limits.
    bool NewAccount(const QString& name, const QString& password = QStringLiteral("secret1"))
    {
        return m_client.SignUp(name, password, kQuestion, QStringLiteral("北京")) == QStringLiteral("OK");
    }

    QStringList SomeGroups(int count)
    {
        const GroupPage page =
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("欢迎"), 2, 9, 0, 0));
        QStringList numbers;
        for (int i = 0; i < count && i < page.records.size(); ++i)
            numbers.append(page.records[i].number);
        return numbers;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        MIRROWBY_NEW_DB(m_store, m_dir.path(), m_db);
        QVERIFY(StartServer());
    }

    void cleanupTestCase()
    {
        if (m_server)
            m_server->Stop();
    }

    void login_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reply"); // a status word, or "fields"
        QTest::newRow("demo") << kDemo << kDemoPassword << "fields";
        QTest::newRow("trial") << "trial"
                               << "trial123"
                               << "fields";
        QTest::newRow("wrong password") << kDemo << "demo124"
                                        << "ERR";
        QTest::newRow("unknown name") << "nobody"
                                      << "demo123"
                                      << "ERR";
        QTest::newRow("name in other case") << "Demo" << kDemoPassword << "ERR";
        QTest::newRow("empty password") << kDemo << ""
                                        << "ERR";
    }

    void login()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, reply);
        const QString key = MakeRequestKey();
        const QString answer =
            m_client.Call(QStringLiteral("Login.asp"), ServerClient::LoginFields(name, password, key));
        if (reply != QStringLiteral("fields")) {
            QCOMPARE(answer, reply);
            return;
        }
        const QStringList fields = SplitReplyFields(answer, u',');
        QCOMPARE(fields.size(), 6);
        QCOMPARE(DecipherField(fields[0], key), name);
        QCOMPARE(DecipherField(fields[1], key), Md5Hex(password));
        for (int i = 2; i < 6; ++i) {
            bool ok = false;
            QVERIFY2(fields[i].toLongLong(&ok) >= 0 && ok, qPrintable(fields[i]));
        }
        QVERIFY(fields[4].toInt() > 0 && fields[5].toInt() > 0);
    }

    void loginUnderAnotherKey()
    {
        QStringList fields = ServerClient::LoginFields(kDemo, kDemoPassword, MakeRequestKey());
        fields[2] = MakeRequestKey();
        QCOMPARE(m_client.Call(QStringLiteral("Login.asp"), fields), QStringLiteral("ERR"));
    }

    void accountInUse()
    {
        QVERIFY(NewAccount(QStringLiteral("busy")));
        QVERIFY(m_client.Raw("/control/account?name=busy&in_use=1").status == 200);
        QCOMPARE(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret1")),
                 QStringLiteral("LOGINERR"));
        // A wrong password is refused before the in-use mark is told.
        QCOMPARE(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret2")), QStringLiteral("ERR"));
        QVERIFY(m_client.Raw("/control/account?name=busy&in_use=0").status == 200);
        QCOMPARE(
            SplitReplyFields(m_client.Login(QStringLiteral("busy"), QStringLiteral("secret1")), u',').size(),
            6);
    }

    void probe_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("accepted");
        const QString key = MakeRequestKey();
        QTest::newRow("probe text") << QStringList{EncipherField(kProbeText, key), key} << true;
        QTest::newRow("other text") << QStringList{EncipherField(QStringLiteral("MX"), key), key} << false;
        QTest::newRow("other key") << QStringList{EncipherField(kProbeText, key), MakeRequestKey()} << false;
        QTest::newRow("no key") << QStringList{EncipherField(kProbeText, key)} << false;
        QTest::newRow("extra field") << QStringList{EncipherField(kProbeText, key), key, key} << false;
        QTest::newRow("not hex") << QStringList{Repeat(QStringLiteral("G"), 32), key} << false;
    }

    void probe()
    {
        QFETCH(QStringList, fields);
        QFETCH(bool, accepted);
        const QString reply = m_client.Call(QStringLiteral("getinfo.asp"), fields);
        QVERIFY(!reply.isEmpty());
        QCOMPARE(reply.contains(u'*'), accepted);
        if (!accepted)
            return;
        const QStringList info = SplitReplyFields(reply, u'*');
        QCOMPARE(info.size(), 10);
        QVERIFY(info[0].contains(QStringLiteral("V2.0")));
        QCOMPARE(info[2], QStringLiteral("-"));
        QVERIFY(info[3].startsWith(QStringLiteral("http://")));
    }

    void groupPagesAddUp()
    {
        const Balances before = BalancesOf(kDemo, kDemoPassword);
        const GroupPage first = ParseGroupPage(
            m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0));
        QVERIFY(first.total);
        const int total = *first.total;
        const int pageSize = 30;
        QVERIFY2(total > 2 * pageSize, "the demo search spans at least three pages");

        QSet<QString> seen;
        qint64 offset = 0;
        while (offset <= total) { // the program also asks for the page at offset == total
            const GroupPage page = ParseGroupPage(
                m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, offset));
            QCOMPARE(page.total, total);
            QCOMPARE(page.records.size(), std::clamp<qint64>(total - offset, 0, pageSize));
            for (const GroupRecord& record : page.records) {
                QVERIFY(record.name.contains(QStringLiteral("股票")) ||
                        record.introduction.contains(QStringLiteral("股票")));
                seen.insert(record.number);
            }
            offset += pageSize;
        }
        QCOMPARE(seen.size(), total);
        const Balances after = BalancesOf(kDemo, kDemoPassword);
        QCOMPARE(after.groups, before.groups - total - first.records.size()); // page 1 was fetched twice
        QCOMPARE(after.members, before.members);
    }

    void searchEveryCategory_data()
    {
        QTest::addColumn<int>("category");
        for (int category = 0; category <= 22; ++category)
            QTest::addRow("category %d", category) << category;
    }

    void searchEveryCategory()
    {
        QFETCH(int, category);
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
        QCOMPARE(total(QStringLiteral("欢迎"), 1, 0), 0);
        QCOMPARE(total(QStringLiteral("欢迎"), 0, 0), all);
        QCOMPARE(total(QStringLiteral("欢迎"), -1, 0), all); // a scope box without a selection
        const int subcategory = FirstSubcategory(category);
        QVERIFY(subcategory >= 0);
        if (subcategory > 0) {
            const qint64 inSub = total(QStringLiteral("欢迎"), 2, subcategory);
            QVERIFY(inSub > 0 && inSub < all);
        }
    }

    void keywordRules_data()
    {
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("same");
        QTest::addColumn<int>("category");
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
            QCOMPARE(m_client.Presence(member.qq.toLatin1()), reply);
            online += reply == QStringLiteral("1");
        }
        // About a third: far from none and far from all for 20 to 500 members.
        QVERIFY2(online > 0 && online < members->size() * 2 / 3, qPrintable(QString::number(online)));
    }

    void presenceOfOtherText_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("letters") << QByteArray("abcde");
        QTest::newRow("leading zero") << QByteArray("0123456");
        QTest::newRow("too long") << QByteArray("123456789012");
        QTest::newRow("percent") << QByteArray("%25");
        QTest::newRow("not gbk") << QByteArray("%FF%FE%81");
        QTest::newRow("sql") << EscapeTypedField(QStringLiteral("1' OR '1'='1")).toLatin1();
        QTest::newRow("full-width digits") << EscapeTypedField(QStringLiteral("１２３４５６")).toLatin1();
    }

    void presenceOfOtherText()
    {
        QFETCH(QByteArray, number);
        QCOMPARE(m_client.Presence(number), QStringLiteral("0"));
    }

    void signUpThenLogin()
    {
        const QString name = QStringLiteral("_new_user");
        QCOMPARE(m_client.SignUp(name, QStringLiteral("pass word,1"), kQuestion, QStringLiteral("上海")),
                 QStringLiteral("OK"));
        QCOMPARE(m_client.SignUp(name, QStringLiteral("other1"), kQuestion, QStringLiteral("上海")),
                 QStringLiteral("ERR"));
        const QStringList fields =
            SplitReplyFields(m_client.Login(name, QStringLiteral("pass word,1")), u',');
        QCOMPARE(fields.mid(2), kSignUpLimits.split(u':'));
        QCOMPARE(m_client.Login(name, QStringLiteral("other1")), QStringLiteral("ERR"));
    }

    void resetThenLogin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("reply");
        QTest::newRow("wrong answer") << "resetme" << kQuestion << "广州"
                                      << "ERR";
        QTest::newRow("wrong question") << "resetme"
                                        << "我的生日是？"
                                        << "北京"
                                        << "ERR";
        QTest::newRow("unknown name") << "nobody" << kQuestion << "北京"
                                      << "ERR";
        QTest::newRow("demo has no question") << "demo"
                                              << ""
                                              << ""
                                              << "ERR";
        QTest::newRow("all match") << "resetme" << kQuestion << "北京"
                                   << "OK";
    }

    void resetThenLogin()
    {
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(QString, reply);
        if (name == QStringLiteral("resetme") &&
            !m_client.Login(name, QStringLiteral("secret1")).contains(u','))
            QVERIFY(NewAccount(name));
        // A typed password keeps "," "&" "%" "#" and spaces: it travels escaped.
        const QString newPassword = QStringLiteral("n,e&w %#密码");
        QCOMPARE(m_client.ResetPassword(name, question, answer, newPassword), reply);
        if (name != QStringLiteral("resetme"))
            return;
        const bool changed = reply == QStringLiteral("OK");
        QCOMPARE(m_client.Login(name, QStringLiteral("secret1")).contains(u','), !changed);
        QCOMPARE(m_client.Login(name, newPassword).contains(u','), changed);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply"); // empty: any non-empty text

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
        const QByteArray group = "/dovetrail/getqun.asp?str=" + demo + ',' + digest + ',';
        const QByteArray members = "/dovetrail/getqq.asp?str=" + demo + ',' + digest + ',' + k + ',';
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
        QTest::newRow("login odd length")
            << "/dovetrail/Login.asp?str=" + demo.left(31) + ',' + digest + ',' + k << 200
            << QByteArray("ERR");
        QTest::newRow("login long hex")
            << "/dovetrail/Login.asp?str=" + longHex + ',' + digest + ',' + k << 200 << QByteArray("ERR");
        QTest::newRow("login 10000 characters")
            << "/dovetrail/Login.asp?str=" + huge + ',' + digest + ',' + k << 414 << QByteArray();
        QTest::newRow("login digest not gbk")
            << "/dovetrail/Login.asp?str=" + demo + ",%FF%FE%81," + k << 200 << QByteArray("ERR");
        QTest::newRow("login sql in name")
            << "/dovetrail/Login.asp?str=" + enc(QStringLiteral("demo' OR '1'='1")) + ',' + digest + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("login sql in digest")
            << "/dovetrail/Login.asp?str=" + demo + ',' + typed(QStringLiteral("x' OR '1'='1")) + ',' + k
            << 200 << QByteArray("ERR");
        QTest::newRow("login percent key")
            << "/dovetrail/Login.asp?str=" + demo + ',' + digest + ",%25%00" << 200 << QByteArray("ERR");
        QTest::newRow("probe lone percent")
            << QByteArray("/dovetrail/getinfo.asp?str=%,%") << 200 << QByteArray("ERR");

        QTest::newRow("search missing field")
            << group + typed(QStringLiteral("股票")) + ",0,19,0," + k << 200 << QByteArray("err-1");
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
        QTest::newRow("search unknown sub-category")
            << group + typed(QStringLiteral("股票")) + ",0,19,999999," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search percent")
            << group + typed(QStringLiteral("%")) + ",0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search like wildcard")
            << group + typed(QStringLiteral("_")) + ",0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search sql") << group + typed(QStringLiteral("' OR 1=1; DROP TABLE groups; --")) +
                                           ",0,19,0," + k + ",0"
                                    << 200 << QByteArray("0");
        QTest::newRow("search not gbk") << group + "%FF%FF%81,0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search only spaces") << group + "%20%20,0,19,0," + k + ",0" << 200 << QByteArray("0");
        QTest::newRow("search 2000 characters")
            << group + typed(Repeat(QStringLiteral("股"), 2000)).left(7000) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        QTest::newRow("search 100 characters")
            << group + typed(Repeat(QStringLiteral("股"), 100)) + ",0,19,0," + k + ",0" << 200
            << QByteArray("0");
        QTest::newRow("search 101 characters")
            << group + typed(Repeat(QStringLiteral("股"), 101)) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        QTest::newRow("search 10 keywords")
            << group + typed(QStringLiteral("a b c d e f g h i j")) + ",0,19,0," + k + ",0" << 200
            << QByteArray("0");
        QTest::newRow("search 11 keywords")
            << group + typed(QStringLiteral("a b c d e f g h i j k")) + ",0,19,0," + k + ",0" << 200
            << QByteArray("err-1");
        QTest::newRow("search 10000 characters")
            << group + huge + ",0,19,0," + k + ",0" << 414 << QByteArray();

        QTest::newRow("members without groups")
            << members.left(members.size() - 1) << 200 << QByteArray("err-1");
        QTest::newRow("members text group") << members + "abc" << 200 << QByteArray("err-1");
        QTest::newRow("members sql group")
            << members + "1;DROP%20TABLE%20groups" << 200 << QByteArray("err-1");
        QTest::newRow("members negative group") << members + "-5" << 200 << QByteArray("err-1");
        QTest::newRow("members unknown groups") << members + "1,2" << 200 << QByteArray("null");
        QTest::newRow("members wrong key")
            << "/dovetrail/getqq.asp?str=" + demo + ',' + digest + ',' + MakeRequestKey().toLatin1() + ",1"
            << 200 << QByteArray("err-1");

        QTest::newRow("reset missing field")
            << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(kQuestion) + ",x," + k << 200
            << QByteArray("ERR");
        QTest::newRow("reset empty password")
            << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(QString()) + ',' + enc(QString()) + ",," + k
            << 200 << QByteArray("ERR");
        QTest::newRow("reset sql answer") << "/dovetrail/setpass.asp?str=" + demo + ',' + enc(QString()) +
                                                 ',' + enc(QStringLiteral("' OR ''='")) + ",abcdef1," + k
                                          << 200 << QByteArray("ERR");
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
        QVERIFY(answer.answered);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, QByteArray("text/plain; charset=gbk"));
        if (reply.isEmpty())
            QVERIFY(!answer.body.isEmpty());
        else
            QCOMPARE(answer.body, reply);
        QVERIFY(m_server->IsRunning());
        QCOMPARE(BalancesOf(kDemo, kDemoPassword), before);
        QVERIFY(before.members > 0);
    }

    void faultSwitches_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("status"); // 0: no reply at all
        QTest::addColumn<bool>("emptyBody");
        QTest::newRow("delay") << "getinfo.asp:delay=50:times=1" << 200 << false;
        QTest::newRow("500 with body") << "getinfo.asp:500:times=1" << 500 << false;
        QTest::newRow("500 without body") << "getinfo.asp:500-empty:times=1" << 500 << true;
        QTest::newRow("garbage") << "getinfo.asp:garbage:times=1" << 200 << false;
        QTest::newRow("dropped") << "getinfo.asp:drop:times=1" << 0 << true;
        QTest::newRow("every page") << "all:500-empty:times=1" << 500 << true;
    }

    void faultSwitches()
    {
        QFETCH(QString, rule);
        QFETCH(int, status);
        QFETCH(bool, emptyBody);
        const QString key = MakeRequestKey();
        const QByteArray probe =
            "/dovetrail/getinfo.asp?str=" + EncipherField(kProbeText, key).toLatin1() + ',' + key.toLatin1();
        QVERIFY(m_client.SetFault(rule));
        const RawReply faulty = m_client.Raw(probe);
        QCOMPARE(faulty.answered, status != 0);
        QCOMPARE(faulty.status, status);
        QCOMPARE(faulty.body.isEmpty(), emptyBody);
        QCOMPARE(faulty.body.contains('*'), rule.contains(QStringLiteral("delay")));
        // times=1: the next request is served normally.
        const RawReply normal = m_client.Raw(probe);
        QCOMPARE(normal.status, 200);
        QVERIFY(normal.body.contains('*'));
    }

    void faultOnOnePage()
    {
        QVERIFY(m_client.SetFault(QStringLiteral("getqun.asp:drop")));
        QCOMPARE(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0),
                 QString());
        QCOMPARE(m_client.Presence("12345").size(), 1);
        QCOMPARE(SplitReplyFields(m_client.Login(kDemo, kDemoPassword), u',').size(), 6);
        QVERIFY(m_client.Raw("/control/clear").status == 200);
        QVERIFY(
            ParseGroupPage(m_client.GroupPageReply(kDemo, kDemoPassword, QStringLiteral("股票"), 0, 19, 0, 0))
                .total);
        QVERIFY(!m_client.SetFault(QStringLiteral("getqun.asp:explode")));
    }

    // Last: stops the server, checks its log, and starts it again on the same data.
    void stopKeepsDataAndLogIsClean()
    {
        // Every page once, with the secrets that must not reach the log, and balances charged
        // before the stop that must be there after it.
        QVERIFY(NewAccount(QStringLiteral("kept")));
        QVERIFY(NewAccount(QStringLiteral("idle")));
        QVERIFY(ParseGroupPage(m_client.GroupPageReply(QStringLiteral("kept"), QStringLiteral("secret1"),
                                                       QStringLiteral("欢迎"), 2, 19, 0, 0))
                    .total);
        QVERIFY(ParseMemberBatch(m_client.MemberReply(kDemo, kDemoPassword, SomeGroups(2))));
        QCOMPARE(m_client.ResetPassword(QStringLiteral("kept"), kQuestion, QStringLiteral("上海"),
                                        QStringLiteral("secret2")),
                 QStringLiteral("ERR"));
        QVERIFY(!m_client.Presence("12345").isNull());
        const QString startKey = MakeRequestKey();
        QVERIFY(!m_client.Call(QStringLiteral("getinfo.asp"), {EncipherField(kProbeText, startKey), startKey})
                     .isEmpty());
        const Balances demo = BalancesOf(kDemo, kDemoPassword);
        const Balances kept = BalancesOf(QStringLiteral("kept"), QStringLiteral("secret1"));
        QVERIFY(kept.groups >= 0 && kept.groups < kSignUpLimits.section(u':', 1, 1).toLongLong());
        QCOMPARE(m_server->Stop(), 0);

        QFile log(LogFile());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        for (const QString& secret :
             {Md5Hex(kDemoPassword), kDemoPassword, Md5Hex(QStringLiteral("secret1")),
              QStringLiteral("secret1"), QStringLiteral("北京"), QStringLiteral("上海")})
            QVERIFY2(!text.contains(secret.toUtf8()), qPrintable(secret));
        for (const char* page :
             {"Login.asp", "getinfo.asp", "getqun.asp", "getqq.asp", "setpass.asp", "reg.asp", "getonline"})
            QVERIFY2(text.contains(QByteArray(page).toLower()), page);
        QVERIFY(text.contains("account=demo "));
        QVERIFY(text.trimmed().endsWith("dovetrail-server stopped"));

        QVERIFY(StartServer({QStringLiteral("--title"), QStringLiteral("Mirrowby V2.1"),
                             QStringLiteral("--news"), QStringLiteral("新版本上线"),
                             QStringLiteral("--fault"), QStringLiteral("getonline:500-empty"),
                             QStringLiteral("--in-use"), QStringLiteral("idle")}));
        QCOMPARE(BalancesOf(kDemo, kDemoPassword), demo);
        QCOMPARE(m_client.Login(QStringLiteral("idle"), QStringLiteral("secret1")),
                 QStringLiteral("LOGINERR"));
        QCOMPARE(BalancesOf(QStringLiteral("kept"), QStringLiteral("secret1")), kept);
        const QString key = MakeRequestKey();
        const QStringList info = SplitReplyFields(
            m_client.Call(QStringLiteral("getinfo.asp"), {EncipherField(kProbeText, key), key}), u'*');
        QCOMPARE(info.size(), 10);
        QCOMPARE(info[0], QStringLiteral("Mirrowby V2.1"));
        QCOMPARE(info[2], QStringLiteral("新版本上线"));
        const RawReply presence = m_client.Raw("/getonline?qq=12345");
        QCOMPARE(presence.status, 500);
        QVERIFY(presence.body.isEmpty());
    }
};

MIRROWBY_EACH_STORE_MAIN(TestServer)
#include "ServerTest.moc"
