// The account policy over a store that records what is asked of it: a refusal takes the same
// steps and the same slow hashes whatever its reason, so that neither its time nor the store's
// traffic tells names apart; a lock refuses even the right password without a check.

#include "server/accounts/AccountPolicy.h"
#include "server/accounts/SecretHash.h"
#include "server/store/SqliteStore.h"
#include "service/FieldCipher.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

namespace {

const QString kAddress = QStringLiteral("127.0.0.2");
const QString kQuestion = QStringLiteral("我的生日是？");
const QString kAnswer = QStringLiteral("19900101");

// A store that passes every call on and notes its name, the kinds of the counts it touches
// and what it gave: the steps, without the names and addresses they were for.
class RecordingStore : public Store
{
public:
    explicit RecordingStore(Store& inner) : m_inner(inner) {}

    QStringList Take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_steps, {});
    }

    quint64 Prepare(const CategoryTable& categories, const DemoOptions& demo,
                    const std::vector<AccountRow>& accounts) override
    {
        return m_inner.Prepare(categories, demo, accounts);
    }
    void ForEachGroup(const std::function<void(const StoredGroup&)>& add) override
    {
        m_inner.ForEachGroup(add);
    }
    std::optional<AccountRow> ReadAccount(const QString& name) override
    {
        Note(QStringLiteral("read"));
        return m_inner.ReadAccount(name);
    }
    bool InsertAccount(const AccountRow& row) override
    {
        Note(QStringLiteral("insert"));
        return m_inner.InsertAccount(row);
    }
    void PutAccount(const AccountRow& row) override
    {
        Note(QStringLiteral("put"));
        m_inner.PutAccount(row);
    }
    bool SetDigest(const QString& name, const QByteArray& salt, const QByteArray& digestHash) override
    {
        Note(QStringLiteral("set digest"));
        return m_inner.SetDigest(name, salt, digestHash);
    }
    qint64 Take(const QString& name, BalanceKind kind, qint64 wanted) override
    {
        Note(QStringLiteral("take"));
        return m_inner.Take(name, kind, wanted);
    }
    bool SetInUse(const QString& name, bool inUse) override
    {
        Note(QStringLiteral("in use"));
        return m_inner.SetInUse(name, inUse);
    }
    CheckLook Look(const QString& name, const QString& address) override
    {
        Note(QStringLiteral("look"));
        return m_inner.Look(name, address);
    }
    std::optional<CheckLook> LookInMemory(const QString& name, const QString& address) override
    {
        Note(QStringLiteral("look in memory"));
        return m_inner.LookInMemory(name, address);
    }
    bool ChangeCounts(const std::vector<CountKey>& keys, const CountChange& change) override
    {
        QStringList kinds;
        for (const CountKey& key : keys)
            kinds.append(QString::number(static_cast<int>(key.kind)));
        const bool changed = m_inner.ChangeCounts(keys, change);
        Note(QStringLiteral("change %1: %2").arg(kinds.join(u','), changed ? u"stored" : u"refused"));
        return changed;
    }
    void ForgetCounts(StoreTime before) override
    {
        Note(QStringLiteral("forget"));
        m_inner.ForgetCounts(before);
    }
    void RememberAddress(const QString& name, const QString& address, int keep) override
    {
        Note(QStringLiteral("remember"));
        m_inner.RememberAddress(name, address, keep);
    }
    qint64 LocksInForce() override { return m_inner.LocksInForce(); }

private:
    void Note(const QString& step)
    {
        std::lock_guard lock(m_mutex);
        m_steps.append(step);
    }

    Store& m_inner;
    std::mutex m_mutex;
    QStringList m_steps;
};

} // namespace

class TestAccountPolicy : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    std::unique_ptr<SqliteStore> m_store;
    std::unique_ptr<RecordingStore> m_recorder;
    std::unique_ptr<AccountPolicy> m_policy;

    // A fresh store with the account "holder" (password "secret1", a question) and "plain"
    // (no question); nothing recorded yet.
    void Fresh(GuessPolicy limits = GuessPolicy())
    {
        m_policy.reset();
        m_recorder.reset();
        m_store = std::make_unique<SqliteStore>(m_dir.filePath(QStringLiteral("p%1.sqlite").arg(++m_files)));
        m_store->InsertAccount(AccountPolicy::NewRow(QStringLiteral("holder"),
                                                     Md5Hex(QStringLiteral("secret1")), kQuestion, kAnswer,
                                                     {100, 10, 10, 5}));
        m_store->InsertAccount(AccountPolicy::NewRow(QStringLiteral("plain"),
                                                     Md5Hex(QStringLiteral("secret1")), QString(), QString(),
                                                     {100, 10, 10, 5}));
        m_recorder = std::make_unique<RecordingStore>(*m_store);
        m_policy = std::make_unique<AccountPolicy>(*m_recorder, limits);
    }

    struct Work
    {
        QStringList steps;
        quint64 hashes = 0;
    };

    // The steps and slow hashes of one refused login, or of one refused reset (when a question
    // is given).
    Work Refusal(const QString& name, const QString& secret, const QString& question = QString())
    {
        m_recorder->Take();
        const quint64 before = SlowHashCount();
        if (question.isNull()) {
            const AccountPolicy::Check check = m_policy->Authenticate(name, Md5Hex(secret), kAddress);
            if (check.outcome != AccountPolicy::Outcome::Refused)
                qWarning("login not refused");
        } else if (m_policy->ResetPassword(name, question, secret, Md5Hex(QStringLiteral("new1")),
                                           kAddress) != AccountPolicy::Outcome::Refused) {
            qWarning("reset not refused");
        }
        return {m_recorder->Take(), SlowHashCount() - before};
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // An unknown name and a wrong password: one look, one reservation over the same counts,
    // one slow hash; nothing else read or written.
    void unknownNameWorksLikeWrongPassword()
    {
        Fresh();
        const Work unknown = Refusal(QStringLiteral("nobody"), QStringLiteral("secret1"));
        const Work wrong = Refusal(QStringLiteral("holder"), QStringLiteral("wrong1"));
        QCOMPARE(unknown.steps, wrong.steps);
        QCOMPARE(unknown.steps,
                 (QStringList{QStringLiteral("look"), QStringLiteral("change 3,1,0: stored")}));
        QCOMPARE(unknown.hashes, quint64{1});
        QCOMPARE(wrong.hashes, quint64{1});
    }

    // A reset refused for an unknown name, a wrong answer, a wrong question or an account
    // without a question: the same steps and one slow hash each.
    void everyRefusedResetWorksAlike()
    {
        Fresh();
        const Work unknown = Refusal(QStringLiteral("nobody"), kAnswer, kQuestion);
        QCOMPARE(unknown.hashes, quint64{1});
        const Work cases[] = {Refusal(QStringLiteral("holder"), QStringLiteral("19991231"), kQuestion),
                              Refusal(QStringLiteral("holder"), kAnswer, QStringLiteral("我的出生地是？")),
                              Refusal(QStringLiteral("plain"), kAnswer, kQuestion)};
        for (const Work& work : cases) {
            QCOMPARE(work.steps, unknown.steps);
            QCOMPARE(work.hashes, unknown.hashes);
        }
    }

    // Once locked, the right password from a stranger's address is refused without a check;
    // the owner's known address passes.
    void lockRefusesTheRightPasswordFromStrangers()
    {
        Fresh();
        const QString digest = Md5Hex(QStringLiteral("secret1"));
        QCOMPARE(
            m_policy->Authenticate(QStringLiteral("holder"), digest, QStringLiteral("127.0.0.1")).outcome,
            AccountPolicy::Outcome::Passed);
        for (int i = 0; i < GuessPolicy::kNameFailuresOverAllAddresses; ++i)
            QCOMPARE(m_policy
                         ->Authenticate(QStringLiteral("holder"), Md5Hex(QStringLiteral("wrong1")),
                                        QStringLiteral("10.0.0.%1").arg(i))
                         .outcome,
                     AccountPolicy::Outcome::Refused);
        const quint64 before = SlowHashCount();
        QCOMPARE(m_policy->Authenticate(QStringLiteral("holder"), digest, kAddress).outcome,
                 AccountPolicy::Outcome::Locked);
        QCOMPARE(m_policy->QuickAuthenticate(QStringLiteral("holder"), digest, kAddress)->outcome,
                 AccountPolicy::Outcome::Locked);
        QCOMPARE(SlowHashCount(), before);
        const AccountPolicy::Check owner =
            m_policy->Authenticate(QStringLiteral("holder"), digest, QStringLiteral("127.0.0.1"));
        QCOMPARE(owner.outcome, AccountPolicy::Outcome::Passed);
        QCOMPARE(owner.account->limits.memberBalance, qint64{100});
    }

    // A digest that passed is then known by its quick hash: no slow hash and no write, until a
    // reset changes the password.
    void passedDigestIsQuick()
    {
        Fresh();
        const QString digest = Md5Hex(QStringLiteral("secret1"));
        QCOMPARE(m_policy->Authenticate(QStringLiteral("holder"), digest, kAddress).outcome,
                 AccountPolicy::Outcome::Passed);
        m_recorder->Take();
        const quint64 before = SlowHashCount();
        QCOMPARE(m_policy->Authenticate(QStringLiteral("holder"), digest, kAddress).outcome,
                 AccountPolicy::Outcome::Passed);
        QCOMPARE(SlowHashCount(), before);
        QCOMPARE(m_recorder->Take(), QStringList{QStringLiteral("look")});
        QCOMPARE(m_policy->ResetPassword(QStringLiteral("holder"), kQuestion, kAnswer,
                                         Md5Hex(QStringLiteral("new1")), kAddress),
                 AccountPolicy::Outcome::Passed);
        QCOMPARE(m_policy->Authenticate(QStringLiteral("holder"), digest, kAddress).outcome,
                 AccountPolicy::Outcome::Refused);
        QCOMPARE(m_policy->Authenticate(QStringLiteral("holder"), Md5Hex(QStringLiteral("new1")), kAddress)
                     .outcome,
                 AccountPolicy::Outcome::Passed);
    }

    // Where nothing may block, only what memory tells is answered: nothing (and nothing changed)
    // for a digest that has not passed, or for an address that a pass would note among the
    // name's known ones (a write); a digest that passed, from a known address, with one look in
    // memory and no slow hash.
    void quickCheckOnlyFromMemory()
    {
        Fresh();
        const QString name = QStringLiteral("holder");
        const QString digest = Md5Hex(QStringLiteral("secret1"));
        QCOMPARE(m_policy->Authenticate(name, Md5Hex(QStringLiteral("wrong1")), kAddress).outcome,
                 AccountPolicy::Outcome::Refused);
        m_recorder->Take();
        QVERIFY(!m_policy->QuickAuthenticate(name, digest, kAddress));
        QCOMPARE(m_recorder->Take(), QStringList{QStringLiteral("look in memory")});
        QCOMPARE(m_policy->Authenticate(name, digest, QStringLiteral("127.0.0.3")).outcome,
                 AccountPolicy::Outcome::Passed);
        m_recorder->Take();
        QVERIFY(!m_policy->QuickAuthenticate(name, digest, kAddress));
        QCOMPARE(m_recorder->Take(), QStringList{QStringLiteral("look in memory")});
        QCOMPARE(m_policy->Authenticate(name, digest, kAddress).outcome, AccountPolicy::Outcome::Passed);
        m_recorder->Take();
        const quint64 before = SlowHashCount();
        const std::optional<AccountPolicy::Check> quick = m_policy->QuickAuthenticate(name, digest, kAddress);
        QVERIFY(quick);
        QCOMPARE(quick->outcome, AccountPolicy::Outcome::Passed);
        QCOMPARE(quick->account->limits.memberBalance, qint64{100});
        QCOMPARE(SlowHashCount(), before);
        QCOMPARE(m_recorder->Take(), QStringList{QStringLiteral("look in memory")});
    }

    // A taken name is refused before anything is hashed, and its sign-up is given back.
    void takenNameHashesNothing()
    {
        GuessPolicy limits;
        limits.signUpsPerAddress = 1;
        Fresh(limits);
        const quint64 before = SlowHashCount();
        QCOMPARE(m_policy->SignUp(QStringLiteral("holder"), Md5Hex(QStringLiteral("x")), kQuestion, kAnswer,
                                  {}, kAddress),
                 AccountPolicy::SignUpOutcome::Taken);
        QCOMPARE(SlowHashCount(), before);
        QCOMPARE(m_policy->SignUp(QStringLiteral("newcomer"), Md5Hex(QStringLiteral("x")), kQuestion, kAnswer,
                                  {}, kAddress),
                 AccountPolicy::SignUpOutcome::Done);
        QCOMPARE(m_policy->SignUp(QStringLiteral("third"), Md5Hex(QStringLiteral("x")), kQuestion, kAnswer,
                                  {}, kAddress),
                 AccountPolicy::SignUpOutcome::NoneLeft);
    }
};

QTEST_GUILESS_MAIN(TestAccountPolicy)
#include "AccountPolicyTest.moc"
