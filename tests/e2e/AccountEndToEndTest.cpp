// Sign-up and password reset from their windows against dovetrail-server on loopback.

#include "tests/support/ServerClient.h"
#include "tests/support/ServerProcess.h"

#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "service/WorkerThread.h"
#include "tests/support/ScriptedDesktop.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Delivers the text as one input-method commit, so it enters through the edit's input handling as
// a user's text would, and Chinese characters need no key mapping. sendEvent is synchronous: the
// text is in the edit when this returns.
void Type(QLineEdit* edit, const QString& text)
{
    // A commit inserts at the cursor, so text left in the edit would otherwise stay in front of or
    // behind the new one.
    edit->clear();
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(edit, &commit);
}

// A successful log-in is recognised by its shape alone, six comma-separated fields; "ERR" and an
// empty reply both split into one.
bool LoggedIn(const QString& reply)
{
    return reply.split(u',').size() == 6;
}

} // namespace

// One server and one database serve every slot, and accounts stay between slots, so each sign-up
// meant to succeed needs a new name. Qt Test runs the slots in the order they are declared:
// unreachableServiceIsReported stops the server and has to stay last.
class AccountEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the directory holding its database and log
    // is removed.
    std::unique_ptr<ServerProcess> m_server;
    ServerClient m_client;
    int m_guardedAccounts = 0;

    // A worker leaves the count only when its deferred deletion runs, and its report steps need
    // the UI thread too, so the wait has to keep the event loop turning, as this macro does. A
    // timeout marks the test failed but returns from this helper only.
    void WaitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, 30000); }

    void SignUp(const QString& name, const QString& password, int question, const QString& answer)
    {
        TFormreg window;
        window.show();
        Type(window.sEdit1, name);
        Type(window.sEdit2, password);
        Type(window.sEdit3, password);
        window.sComboBox2->setCurrentIndex(question);
        Type(window.sEdit4, answer);
        QTest::mouseClick(window.sButton2, Qt::LeftButton);
        // Has to come before the window goes out of scope: the report steps of a worker are
        // dropped once the window that started it is gone, and the expected message would be
        // missing.
        WaitForWorkers();
    }

    // The edits are not numbered in the order of use: sEdit3 takes the answer, sEdit2 and sEdit4
    // the new password twice.
    void Reset(const QString& name, int question, const QString& answer, const QString& password)
    {
        Tfromsetpass window;
        window.show();
        Type(window.sEdit1, name);
        window.sComboBox1->setCurrentIndex(question);
        Type(window.sEdit3, answer);
        Type(window.sEdit2, password);
        Type(window.sEdit4, password);
        QTest::mouseClick(window.sButton1, Qt::LeftButton);
        WaitForWorkers();
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                   m_dir.filePath(QStringLiteral("data.db")),
                                                   m_dir.filePath(QStringLiteral("server.log")));
        QVERIFY2(m_server->Start(), qPrintable(m_server->Error()));
        m_client = ServerClient(m_server->Port());
        const QString config = m_dir.filePath(QStringLiteral("mirrowby.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[service]\nhost=127.0.0.1:%1\n").arg(m_server->Port()).toLatin1());
        // Closing flushes the buffered text, so the complete file is on disk before a window looks
        // for the service.
        file.close();
        qputenv("MIRROWBY_CONFIG", config.toLocal8Bit());
    }

    // Stop has to give 0 here even though unreachableServiceIsReported has already stopped the
    // server.
    void cleanupTestCase() { QCOMPARE(m_server->Stop(), 0); }

    void signUpThenResetThenLogIn()
    {
        ScriptedDesktop desktop;
        // A password with characters that mean something in a URL, and a Chinese answer.
        SignUp(QStringLiteral("_newcomer"), QStringLiteral("pa,ss&1"), 6, QStringLiteral("杭州 西湖"));
        // The count is checked first because a failed QCOMPARE leaves the slot, which keeps the
        // index below in range.
        QCOMPARE(desktop.Messages().size(), 1);
        QCOMPARE(desktop.Messages()[0].caption, QStringLiteral("注册成功"));
        QVERIFY(LoggedIn(m_client.Login(QStringLiteral("_newcomer"), QStringLiteral("pa,ss&1"))));

        desktop.Clear();
        SignUp(QStringLiteral("_newcomer"), QStringLiteral("other99"), 0, QStringLiteral("x"));
        QCOMPARE(desktop.Messages().size(), 1);
        QCOMPARE(desktop.Messages()[0].caption, QStringLiteral("注册失败"));
        // The refused second sign-up must leave the account as it was, so the first password still
        // logs in.
        QVERIFY(LoggedIn(m_client.Login(QStringLiteral("_newcomer"), QStringLiteral("pa,ss&1"))));

        desktop.Clear();
        Reset(QStringLiteral("_newcomer"), 6, QStringLiteral("杭州 西湖"), QStringLiteral("new #%pass"));
        // "new #%pass" has ten characters, and the message shows ten asterisks in its place.
        QCOMPARE(desktop.MessageTexts(),
                 QStringList{QStringLiteral("重设密码成功，您的新密码是：**********")});
        QCOMPARE(m_client.Login(QStringLiteral("_newcomer"), QStringLiteral("pa,ss&1")),
                 QStringLiteral("ERR"));
        QVERIFY(LoggedIn(m_client.Login(QStringLiteral("_newcomer"), QStringLiteral("new #%pass"))));
    }

    void wrongAnswerIsRefused_data()
    {
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("answer");
        QTest::newRow("right question, wrong answer") << 2 << QStringLiteral("上海");
        QTest::newRow("wrong question, right answer") << 3 << QStringLiteral("北京");
        // Differs from the stored "beijing" in letter case only, so this row pins the answer check
        // as case-sensitive.
        QTest::newRow("right question, answer in other case") << 2 << QStringLiteral("BeiJing");
    }
    void wrongAnswerIsRefused()
    {
        QFETCH(int, question);
        QFETCH(QString, answer);
        // An account that has a security question, so that only the answer check can refuse.
        const QString name = QStringLiteral("_guarded%1").arg(++m_guardedAccounts);
        ScriptedDesktop desktop;
        SignUp(name, QStringLiteral("first123"), 2, QStringLiteral("beijing"));
        QCOMPARE(desktop.Messages().size(), 1);
        QCOMPARE(desktop.Messages()[0].caption, QStringLiteral("注册成功"));

        desktop.Clear();
        Reset(name, question, answer, QStringLiteral("abc1234"));
        QCOMPARE(desktop.MessageTexts(), QStringList{QStringLiteral("重设密码失败，密保问题或答案错误。")});
        // Checked from both sides: the old password still works and the one offered in the reset
        // does not.
        QVERIFY(LoggedIn(m_client.Login(name, QStringLiteral("first123"))));
        QCOMPARE(m_client.Login(name, QStringLiteral("abc1234")), QStringLiteral("ERR"));
    }

    void unreachableServiceIsReported()
    {
        ScriptedDesktop desktop;
        QVERIFY(m_server->Stop() == 0);
        Reset(QStringLiteral("demo"), 0, QStringLiteral("x"), QStringLiteral("abc1234"));
        QCOMPARE(desktop.MessageTexts(), QStringList{QStringLiteral("链接服务器失败，请检查您的网络。")});
        desktop.Clear();
        // SignUp returns after its worker has ended, so a count of zero means that no message
        // came, not that it is still on its way.
        SignUp(QStringLiteral("someone"), QStringLiteral("abc1234"), 0, QStringLiteral("x"));
        QCOMPARE(desktop.Messages().size(), 0); // the sign-up reports no empty reply
    }
};

QTEST_MAIN(AccountEndToEndTest)
#include "AccountEndToEndTest.moc"
