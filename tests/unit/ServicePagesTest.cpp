// The service pages in-process over a store in memory: what each page answers and what it
// charges, for good requests and for refused ones. No HTTP and no database.

#include "tests/unit/FakeStore.h"

#include "server/accounts/SecretHash.h"
#include "server/pages/GroupIndex.h"
#include "server/pages/Members.h"
#include "server/pages/RequestFields.h"
#include "server/pages/ServicePages.h"
#include "service/FieldCipher.h"

#include <QTest>

#include <memory>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QString kName = QStringLiteral("ledger");
const QString kPassword = QStringLiteral("ledger123");
const QString kKey = QStringLiteral("K3y9x");
const QString kAddress = QStringLiteral("127.0.0.1");
constexpr quint64 kSeed = 7;
constexpr qint64 kPlenty = 1'000'000'000;
// 25 groups of category 2, sub-category 19, numbered from here, all found by "欢迎".
constexpr qint64 kFirstGroup = 10001;
constexpr int kGroups = 25;

qsizetype Records(const QByteArray& body)
{
    return body.count('{');
}

} // namespace

class TestServicePages : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeStore> m_store;
    std::unique_ptr<AccountPolicy> m_accounts;
    std::unique_ptr<GroupIndex> m_groups;
    std::unique_ptr<ServicePages> m_pages;

    void Open(const AccountLimits& limits)
    {
        m_store->Add(kName, Md5Hex(kPassword), limits, QStringLiteral("q"), QStringLiteral("a"));
        m_groups->Load(*m_store);
        ServiceConfig config;
        config.seed = kSeed;
        m_accounts = std::make_unique<AccountPolicy>(*m_store, GuessPolicy());
        m_pages = std::make_unique<ServicePages>(*m_store, *m_accounts, *m_groups, config);
    }

    // Whether the account of `name` has the password of digest `digest`.
    bool HasDigest(const QString& name, const QString& digest) const
    {
        const AccountRow& row = m_store->accounts[name];
        return SlowHash(digest, row.salt) == row.digestHash;
    }

    static QStringList Caller(const QString& password = kPassword)
    {
        return {EncipherField(kName, kKey), Md5Hex(password), kKey};
    }

private slots:
    void init()
    {
        m_store = std::make_unique<FakeStore>();
        m_groups = std::make_unique<GroupIndex>();
        for (int i = 0; i < kGroups; ++i)
            m_store->groups.append(
                {kFirstGroup + i, 2, 19, QStringLiteral("欢迎群%1").arg(i), QStringLiteral("简介")});
        m_store->groups.append({20001, 3, 0, QStringLiteral("别的群"), QStringLiteral("别的")});
    }

    void login_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("reply"); // "fields" for the account's own
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("failures");
        QTest::newRow("right password") << kPassword << false << false << "fields" << 1 << 0;
        QTest::newRow("wrong password") << "wrong" << false << false << "ERR" << 1 << 1;
        QTest::newRow("account in use") << kPassword << true << false << "LOGINERR" << 1 << 0;
        QTest::newRow("locked name: no check made") << kPassword << false << true << "ERR" << 0 << 0;
    }
    void login()
    {
        QFETCH(QString, password);
        QFETCH(bool, inUse);
        QFETCH(bool, locked);
        QFETCH(QString, reply);
        QFETCH(int, checks);
        QFETCH(int, failures);
        Open({900, 80, 20, 5});
        m_store->accounts[kName].account.inUse = inUse;
        if (locked)
            m_store->locked.insert(kName);
        QStringList fields = Caller(password);
        const PageReply page = m_pages->Login(RequestFields(fields), kAddress);
        if (reply == u"fields")
            reply = QStringList{EncipherField(kName, kKey),
                                EncipherField(Md5Hex(kPassword), kKey),
                                u"900"_s,
                                u"80"_s,
                                u"20"_s,
                                u"5"_s}
                        .join(u',');
        QCOMPARE(QString::fromLatin1(page.body), reply);
        QCOMPARE(m_store->checks, checks);
        QCOMPARE(m_store->failures, failures);
        QVERIFY(m_store->charges.isEmpty());
    }

    // A page of 10 groups is charged for the groups on it; whatever is refused is charged nothing.
    void groupPage_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QByteArray>("reply"); // the head or the status word
        QTest::addColumn<int>("records");
        QTest::addColumn<QStringList>("charges");
        const QString hello = QStringLiteral("欢迎");
        QTest::newRow("a full page") << kPlenty << "0" << hello << kPassword << false << QByteArray("{25}")
                                     << 10 << QStringList{u"ledger groups 10 of 10"_s};
        QTest::newRow("the last page, short")
            << kPlenty << "20" << hello << kPassword << false << QByteArray("{25}") << 5
            << QStringList{u"ledger groups 5 of 5"_s};
        QTest::newRow("a balance smaller than the page pays for the first groups")
            << qint64{3} << "0" << hello << kPassword << false << QByteArray("{25}") << 3
            << QStringList{u"ledger groups 3 of 10"_s};
        QTest::newRow("past the last page")
            << kPlenty << "30" << hello << kPassword << false << QByteArray("{25}") << 0 << QStringList();
        QTest::newRow("balance used up")
            << qint64{0} << "0" << hello << kPassword << false << QByteArray("on") << 0 << QStringList();
        QTest::newRow("no matches") << kPlenty << "0" << QStringLiteral("没有这种群") << kPassword << false
                                    << QByteArray("0") << 0 << QStringList();
        QTest::newRow("wrong password")
            << kPlenty << "0" << hello << "wrong" << false << QByteArray("err-1") << 0 << QStringList();
        QTest::newRow("locked name") << kPlenty << "0" << hello << kPassword << true << QByteArray("err-1")
                                     << 0 << QStringList();
        QTest::newRow("eleven keywords")
            << kPlenty << "0"
            << "a b c d e f g h i j k" << kPassword << false << QByteArray("err-1") << 0 << QStringList();
        QTest::newRow("an offset that is no number")
            << kPlenty << "1e3" << hello << kPassword << false << QByteArray("err-1") << 0 << QStringList();
    }
    void groupPage()
    {
        QFETCH(qint64, balance);
        QFETCH(QString, offset);
        QFETCH(QString, keywords);
        QFETCH(QString, password);
        QFETCH(bool, locked);
        QFETCH(QByteArray, reply);
        QFETCH(int, records);
        QFETCH(QStringList, charges);
        Open({0, balance, 10, 5});
        if (locked)
            m_store->locked.insert(kName);
        const QStringList caller = Caller(password);
        const RequestFields fields({caller[0], caller[1], keywords, QStringLiteral("0"), QStringLiteral("2"),
                                    QStringLiteral("19"), kKey, offset});
        const PageReply page = m_pages->GroupPage(fields, kAddress);
        if (reply.startsWith('{')) {
            QVERIFY2(page.body.startsWith(reply), page.body.left(20).constData());
            QCOMPARE(Records(page.body) - 1, records);
        } else {
            QCOMPARE(page.body, reply);
        }
        QCOMPARE(m_store->charges, charges);
    }

    // Batch size 3: the members of the groups asked for, each group served and charged once.
    void memberBatch_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QByteArray>("word"); // empty: members come
        QTest::newRow("two groups") << kPlenty << QStringList{u"10001"_s, u"10002"_s} << QByteArray();
        QTest::newRow("a group asked for twice is charged once")
            << kPlenty << QStringList{u"10001"_s, u"10001"_s} << QByteArray();
        QTest::newRow("an unknown group is skipped")
            << kPlenty << QStringList{u"10001"_s, u"99999"_s} << QByteArray();
        QTest::newRow("an empty field is skipped")
            << kPlenty << QStringList{u""_s, u"10002"_s} << QByteArray();
        QTest::newRow("a balance smaller than the batch pays for the first members")
            << qint64{30} << QStringList{u"10001"_s, u"10002"_s} << QByteArray();
        QTest::newRow("only unknown groups") << kPlenty << QStringList{u"99999"_s} << QByteArray("null");
        QTest::newRow("balance used up") << qint64{0} << QStringList{u"10001"_s} << QByteArray("on");
        QTest::newRow("over the batch size")
            << kPlenty << QStringList{u"10001"_s, u"10002"_s, u"10003"_s, u"10004"_s} << QByteArray("err-1");
        QTest::newRow("a number with a letter") << kPlenty << QStringList{u"10001x"_s} << QByteArray("err-1");
    }
    void memberBatch()
    {
        QFETCH(qint64, balance);
        QFETCH(QStringList, groups);
        QFETCH(QByteArray, word);
        Open({balance, 0, 10, 3});
        const PageReply page = m_pages->MemberBatch(RequestFields(Caller() + groups), kAddress);
        if (!word.isEmpty()) {
            QCOMPARE(page.body, word);
            QVERIFY(m_store->charges.isEmpty());
            return;
        }
        qint64 wanted = 0;
        std::set<qint64> counted;
        for (const QString& group : groups) {
            const qint64 number = group.toLongLong();
            if (number >= kFirstGroup && number < kFirstGroup + kGroups && counted.insert(number).second)
                wanted += MemberCount(number, kSeed);
        }
        const qint64 taken = std::min(balance, wanted);
        QVERIFY(taken < wanted || balance == kPlenty);
        QCOMPARE(Records(page.body), taken);
        QCOMPARE(m_store->charges, QStringList{u"ledger members %1 of %2"_s.arg(taken).arg(wanted)});
        QCOMPARE(m_store->accounts[kName].account.limits.memberBalance, balance - taken);
    }

    // A charge that the store could not make hands nothing out: the page gives up, and the reply
    // is the page's status word.
    void failedChargeHandsOutNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("group page") << "getqun.asp" << QByteArray("err-1");
        QTest::newRow("member batch") << "getqq.asp" << QByteArray("err-1");
        QTest::newRow("login") << "login.asp" << QByteArray("ERR");
        QTest::newRow("sign-up") << "reg.asp" << QByteArray("ERR");
    }
    void failedChargeHandsOutNothing()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, word);
        Open({kPlenty, kPlenty, 10, 3});
        m_store->chargesFail = true;
        if (page == u"getqun.asp") {
            const QStringList caller = Caller();
            const RequestFields fields({caller[0], caller[1], QStringLiteral("欢迎"), QStringLiteral("0"),
                                        QStringLiteral("2"), QStringLiteral("19"), kKey,
                                        QStringLiteral("0")});
            QVERIFY_THROWS_EXCEPTION(DatabaseError, m_pages->GroupPage(fields, kAddress));
        } else if (page == u"getqq.asp") {
            QVERIFY_THROWS_EXCEPTION(
                DatabaseError,
                m_pages->MemberBatch(RequestFields(Caller() + QStringList{u"10001"_s}), kAddress));
        }
        QCOMPARE(ServicePages::StoreFailed(page, DatabaseError("database went away")).body, word);
    }

    // A sign-up takes one of the address's sign-ups of the day, and gives it back when the name
    // is taken; the new account gets the sign-up balances.
    void signUp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<int>("signUpsLeft");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("signUpsAfter");
        const QString digest = Md5Hex(QStringLiteral("new123"));
        QTest::newRow("a new name") << "newcomer" << digest << 5 << QByteArray("OK") << 4;
        QTest::newRow("a name taken") << kName << digest << 5 << QByteArray("ERR") << 5;
        QTest::newRow("no sign-ups left") << "newcomer" << digest << 0 << QByteArray("ERR") << 0;
        QTest::newRow("a digest that is none") << "newcomer"
                                               << "new123" << 5 << QByteArray("ERR") << 5;
    }
    void signUp()
    {
        QFETCH(QString, name);
        QFETCH(QString, digest);
        QFETCH(int, signUpsLeft);
        QFETCH(QByteArray, reply);
        QFETCH(int, signUpsAfter);
        Open({900, 80, 20, 5});
        m_store->signUpsLeft = signUpsLeft;
        const RequestFields fields({EncipherField(name, kKey), digest,
                                    EncipherField(QStringLiteral("问题"), kKey),
                                    EncipherField(QStringLiteral("答案"), kKey), kKey});
        QCOMPARE(m_pages->SignUp(fields, kAddress).body, reply);
        QCOMPARE(m_store->signUpsLeft, signUpsAfter);
        if (reply == "OK") {
            const AccountRow row = m_store->accounts.value(name);
            QVERIFY(HasDigest(name, digest));
            QCOMPARE(row.account.limits.memberBalance, ServiceConfig().signUp.memberBalance);
            QCOMPARE(row.account.limits.groupBalance, ServiceConfig().signUp.groupBalance);
        } else if (name != kName) {
            QVERIFY(!m_store->accounts.contains(name));
        }
    }

    void resetPassword_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("checks");
        QTest::addColumn<int>("failures");
        QTest::newRow("the right answer") << "a" << false << QByteArray("OK") << 1 << 0;
        QTest::newRow("a wrong answer is a failed guess") << "b" << false << QByteArray("ERR") << 1 << 1;
        QTest::newRow("locked name: no check made") << "a" << true << QByteArray("ERR") << 0 << 0;
    }
    void resetPassword()
    {
        QFETCH(QString, answer);
        QFETCH(bool, locked);
        QFETCH(QByteArray, reply);
        QFETCH(int, checks);
        QFETCH(int, failures);
        Open({900, 80, 20, 5});
        if (locked)
            m_store->locked.insert(kName);
        const RequestFields fields({EncipherField(kName, kKey), EncipherField(QStringLiteral("q"), kKey),
                                    EncipherField(answer, kKey), QStringLiteral("fresh456"), kKey});
        QCOMPARE(m_pages->ResetPassword(fields, kAddress).body, reply);
        QCOMPARE(m_store->checks, checks);
        QCOMPARE(m_store->failures, failures);
        QVERIFY(HasDigest(kName, Md5Hex(reply == "OK" ? QStringLiteral("fresh456") : kPassword)));
    }
};

QTEST_GUILESS_MAIN(TestServicePages)
#include "ServicePagesTest.moc"
