#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"
#include "service/WorkerThread.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScriptedDesktop.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The service's two account pages, answering what the test sets and keeping what was sent.
class AccountService
{
public:
    std::mutex lock;
    std::string reply = "OK";
    std::vector<std::string> received; // raw str values
    std::atomic<bool> hold{false};
    LoopbackServer http{[this](const HttpRequest& request) {
        return Answer(request);
    }};

    HttpReply Answer(const HttpRequest& request)
    {
        HttpReply response;
        const std::string path = request.Path();
        if (path != "/dovetrail/setpass.asp" && path != "/dovetrail/Reg.asp") {
            response.status = 404;
            return response;
        }
        while (hold)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard guard(lock);
        const std::string& target = request.target;
        received.push_back(target.substr(target.find("?str=") + 5));
        response.body = reply;
        return response;
    }
    void SetReply(const char* text)
    {
        std::lock_guard guard(lock);
        reply = text;
    }
    QStringList LastFields()
    {
        std::lock_guard guard(lock);
        return received.empty() ? QStringList()
                                : DecodeRequestFields(QByteArray::fromStdString(received.back()));
    }
    size_t Count()
    {
        std::lock_guard guard(lock);
        return received.size();
    }
};

// Types `text` into a box: key by key where keys can carry it, else as committed input.
void Type(QLineEdit* edit, const QString& text)
{
    // Replaces what the box held. For an empty `text` no key is sent and the box simply stays
    // empty.
    edit->clear();
    bool latin = true;
    // One character outside ASCII sends the whole text as committed input; "ab中1 x" is not split
    // into typed and committed parts.
    for (QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin) {
        QTest::keyClicks(edit, text);
    } else {
        // A commit event is how an input method delivers finished text. sendEvent() returns after
        // the box has handled it, so the text can be read at once.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
    }
}

} // namespace

// QtTest runs each private slot as a test, in the order declared, with a matching `_data` slot
// supplying its rows. Helpers must stay outside the slots section, or they would be run as tests
// themselves.
class AccountWindowsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made in initTestCase() and shared by all the tests, because the configuration file names its
    // port.
    std::unique_ptr<AccountService> m_service;

    // Keeps the event loop running while it waits, so replies handed back to the window's thread
    // are handled too. A QtTest check that fails returns only from the function it stands in, here
    // this helper and not its caller.
    void WaitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, 10000); }

    // Clicks a window's send button: an empty `message` means every check passed and exactly one
    // request went out; otherwise only that error message is shown and nothing is sent.
    void ClickAndExpectCheck(const ScriptedDesktop& desktop, QPushButton* button, const QString& message)
    {
        // Earlier rows and tests have left their requests in the list, so only the difference
        // means anything.
        const size_t before = m_service->Count();
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits even when a check should fail: a request that went out by mistake is counted on a
        // server thread and could be missed right after the click.
        WaitForWorkers();
        if (message.isEmpty()) {
            // No message may appear for a request that went out either, so callers must set a
            // reply that the window answers with silence.
            QCOMPARE(desktop.Messages().size(), 0);
            QCOMPARE(m_service->Count(), before + 1);
            return;
        }
        QCOMPARE(desktop.MessageTexts(), QStringList{message});
        QCOMPARE(desktop.Messages()[0].caption, QStringLiteral("错误"));
        QCOMPARE(desktop.Messages()[0].icon, Desktop::Icon::None);
        QCOMPARE(m_service->Count(), before);
    }

private slots:
    void initTestCase()
    {
        // The order matters: the server must have its port before the file can name it, and the
        // file and the environment variable must be in place before any test makes a window.
        m_service = std::make_unique<AccountService>();
        const QString config = m_dir.filePath(QStringLiteral("mirrowby.conf"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[service]\nhost=127.0.0.1:%1\n").arg(m_service->http.Port()).toLatin1());
        // Closing writes out the buffered text, so the program finds the complete file when it
        // reads it.
        file.close();
        qputenv("MIRROWBY_CONFIG", config.toLocal8Bit());
    }

    void resetWindowLayout()
    {
        Tfromsetpass window;
        QCOMPARE(window.windowTitle(), QStringLiteral("密码重设"));
        QCOMPARE(window.size(), QSize(454, 189));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(window.sEdit1->maxLength(), 20);
        QCOMPARE(window.sEdit3->maxLength(), 50);
        QCOMPARE(window.sEdit2->echoMode(), QLineEdit::Password);
        QCOMPARE(window.sEdit4->echoMode(), QLineEdit::Password);
        QCOMPARE(window.sComboBox1->count(), 7);
        QCOMPARE(window.sComboBox1->itemText(0), QStringLiteral("我的手机号码是？"));
        QCOMPARE(window.sComboBox1->itemText(6), QStringLiteral("我的出生地是？"));
        // The first question is already chosen, so the check tests below need not touch the
        // question box.
        QCOMPARE(window.sComboBox1->currentIndex(), 0);
        QCOMPARE(window.sButton1->text(), QStringLiteral("确定"));
        QCOMPARE(window.sButton2->text(), QStringLiteral("离开"));
        // Every control lies inside the client area.
        for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(window.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }

    // Each window's checks in order, through its boxes: a failed check shows its message and sends
    // nothing; an empty message means every check passed and the request went out.
    void resetChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        // An empty string, which ClickAndExpectCheck() takes to mean that the request went out.
        const QString sent;
        const QString pass = QStringLiteral("abc123");
        const QString nameRule = QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        // Every box is wrong here: no name, no answer, a one-character password and a different
        // confirmation. Only the name's message may appear, which fixes that check as the first.
        QTest::newRow("empty name first, whatever else is wrong")
            << QString() << QString() << QStringLiteral("1") << QStringLiteral("2")
            << QStringLiteral("用户帐号错误，不能为空!");
        QTest::newRow("digit first") << QStringLiteral("7up") << QStringLiteral("a") << pass << pass
                                     << nameRule;
        // "Letter" in the message means a Latin letter; a Chinese character is refused like a
        // digit.
        QTest::newRow("chinese first")
            << QStringLiteral("中文") << QStringLiteral("a") << pass << pass << nameRule;
        QTest::newRow("underscore first")
            << QStringLiteral("_ok") << QStringLiteral("a") << pass << pass << sent;
        QTest::newRow("empty answer") << QStringLiteral("demo") << QString() << pass << pass
                                      << QStringLiteral("密保答案错误，密保答案不能为空！");
        // The limit lies between this row and the next: "abc12" with 5 characters is refused,
        // "abc123" with 6 is sent.
        QTest::newRow("five ascii characters")
            << QStringLiteral("demo") << QStringLiteral("a") << QStringLiteral("abc12")
            << QStringLiteral("abc12") << QStringLiteral("新密码错误，密码过于简单，新密码必须大于5位！");
        QTest::newRow("six ascii characters")
            << QStringLiteral("demo") << QStringLiteral("a") << pass << pass << sent;
        QTest::newRow("six identical characters")
            << QStringLiteral("demo") << QStringLiteral("a") << QStringLiteral("bbbbbb")
            << QStringLiteral("bbbbbb") << QStringLiteral("新密码错误，密码太简单，请设置较为复杂的密码！");
        // Three characters pass where five ASCII ones do not, which fits a length counted in GBK
        // bytes: 3 x 2 = 6. The check for identical characters does not stop them either.
        QTest::newRow("three identical chinese characters")
            << QStringLiteral("demo") << QStringLiteral("a") << QStringLiteral("中中中")
            << QStringLiteral("中中中") << sent;
        // The comparison is case-sensitive: "abc123" and "ABC123" count as different.
        QTest::newRow("confirmation differs in case")
            << QStringLiteral("demo") << QStringLiteral("a") << pass << QStringLiteral("ABC123")
            << QStringLiteral("两次输入的新密码不一致，请重新输入");
    }
    void resetChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        // Declared before the window, so it is destroyed after it.
        ScriptedDesktop desktop;
        // Neither "OK", "ERR" nor empty, so the window shows nothing and a sent request leaves the
        // message list empty. It is set for each row because the shared server keeps the reply of
        // the test before.
        m_service->SetReply("ignored");
        Tfromsetpass window;
        window.show();
        Type(window.sEdit1, name);
        Type(window.sEdit3, answer);
        Type(window.sEdit2, password);
        Type(window.sEdit4, confirmation);
        ClickAndExpectCheck(desktop, window.sButton1, message);
    }

    void signUpChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        const QString sent;
        const QString pass = QStringLiteral("abc123");
        const QString nameRule = QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        // Here too several boxes are wrong at once and only the name's message may appear. Its
        // wording differs from the reset window's, so the two texts cannot be shared.
        QTest::newRow("empty name first, whatever else is wrong")
            << QString() << QString() << QStringLiteral("x") << QString()
            << QStringLiteral("用户帐号错误，用户帐号不能为空!");
        QTest::newRow("digit first") << QStringLiteral("9lives") << pass << pass << QStringLiteral("a")
                                     << nameRule;
        QTest::newRow("chinese first")
            << QStringLiteral("中文") << pass << pass << QStringLiteral("a") << nameRule;
        QTest::newRow("underscore first")
            << QStringLiteral("_x") << pass << pass << QStringLiteral("a") << sent;
        // An empty password has a message of its own, so this check has to come before the one for
        // length, which would also catch it.
        QTest::newRow("empty password") << QStringLiteral("demo") << QString() << QString()
                                        << QStringLiteral("a") << QStringLiteral("密码错误，密码不能为空!");
        QTest::newRow("five ascii characters")
            << QStringLiteral("demo") << QStringLiteral("abc12") << QStringLiteral("abc12")
            << QStringLiteral("a") << QStringLiteral("密码错误，密码过于简单，密码长度最少需要6位！");
        QTest::newRow("six ascii characters")
            << QStringLiteral("demo") << pass << pass << QStringLiteral("a") << sent;
        // The reset window refuses this same password; sign-up has no such check, and this row
        // keeps the difference.
        QTest::newRow("six identical characters are accepted")
            << QStringLiteral("demo") << QStringLiteral("bbbbbb") << QStringLiteral("bbbbbb")
            << QStringLiteral("a") << sent;
        QTest::newRow("three identical chinese characters")
            << QStringLiteral("demo") << QStringLiteral("中中中") << QStringLiteral("中中中")
            << QStringLiteral("a") << sent;
        QTest::newRow("confirmation differs in case")
            << QStringLiteral("demo") << pass << QStringLiteral("Abc123") << QStringLiteral("a")
            << QStringLiteral("密码错误，两次输入的不一致!");
        QTest::newRow("empty answer") << QStringLiteral("demo") << pass << pass << QString()
                                      << QStringLiteral("密保答案错误，密保答案不能为空！");
    }
    void signUpChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        ScriptedDesktop desktop;
        m_service->SetReply("ignored");
        TFormreg window;
        window.show();
        // The boxes are numbered differently in the two windows: here sEdit3 is the confirmation
        // and sEdit4 the answer, while in the reset window it is the other way round.
        Type(window.sEdit1, name);
        Type(window.sEdit2, password);
        Type(window.sEdit3, confirmation);
        Type(window.sEdit4, answer);
        ClickAndExpectCheck(desktop, window.sButton2, message);
    }

    void typedQuestionCountsAsNoQuestion()
    {
        ScriptedDesktop desktop;
        Tfromsetpass window;
        window.show();
        Type(window.sEdit1, QStringLiteral("demo"));
        // Puts text into the editable box that matches none of the seven entries. All other boxes
        // are valid, so only the question can be refused.
        window.sComboBox1->setEditText(QStringLiteral("我的小学是？"));
        Type(window.sEdit3, QStringLiteral("x"));
        Type(window.sEdit2, QStringLiteral("abc123"));
        Type(window.sEdit4, QStringLiteral("abc123"));
        QTest::mouseClick(window.sButton1, Qt::LeftButton);
        // Read straight after the click, without waiting for workers: the check and its message
        // happen while the click is being handled.
        QCOMPARE(desktop.MessageTexts(), QStringList{QStringLiteral("密保问题错误，请选择密保问题！")});
        QCOMPARE(window.sComboBox1->count(), 7); // nothing was added to the list
    }

    void resetRepliesAndTheFieldsSent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("messages");
        // Eight stars for the eight characters of "a,b&c #%", the password that was sent. Counting
        // the box when the reply arrives would give two, for "xy".
        QTest::newRow("OK") << QByteArray("OK")
                            << QStringList{QStringLiteral("重设密码成功，您的新密码是：********")};
        QTest::newRow("ERR") << QByteArray("ERR")
                             << QStringList{QStringLiteral("重设密码失败，密保问题或答案错误。")};
        QTest::newRow("empty") << QByteArray()
                               << QStringList{QStringLiteral("链接服务器失败，请检查您的网络。")};
        // The trailing space matters: the reply must be exactly "OK", and any text that is not
        // recognised shows no message.
        QTest::newRow("other text") << QByteArray("OK ") << QStringList();
    }
    void resetRepliesAndTheFieldsSent()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, messages);
        ScriptedDesktop desktop;
        // For the empty row constData() still points to an empty string, never null, so SetReply()
        // can assign it.
        m_service->SetReply(reply.constData());
        Tfromsetpass window;
        window.show();
        Type(window.sEdit1, QStringLiteral("demo"));
        window.sComboBox1->setCurrentIndex(5);
        Type(window.sEdit3, QStringLiteral("北京"));
        // Each of these marks would split the value or end it if it went out unescaped: the comma
        // separates fields, "&" parameters, "#" ends the request target and "%" starts an escape.
        Type(window.sEdit2, QStringLiteral("a,b&c #%"));
        Type(window.sEdit4, QStringLiteral("a,b&c #%"));

        // The reply arrives after the user has changed the password boxes: the stars count the
        // password that was sent.
        m_service->hold = true;
        QTest::mouseClick(window.sButton1, Qt::LeftButton);
        Type(window.sEdit2, QStringLiteral("xy"));
        m_service->hold = false;
        WaitForWorkers();

        QCOMPARE(desktop.MessageTexts(), messages);
        for (const auto& call : desktop.Messages())
            QCOMPARE(call.caption, QStringLiteral("提示"));
        const QStringList fields = m_service->LastFields();
        // The order is name, question, answer, password, key. Five fields also show that the comma
        // inside the password did not make a sixth.
        QCOMPARE(fields.size(), 5);
        const QString key = fields[4];
        // Name, question and answer are enciphered with the key that travels as the last field;
        // the password is compared below as decoded.
        QCOMPARE(DecipherField(fields[0], key), QStringLiteral("demo"));
        QCOMPARE(DecipherField(fields[1], key), QStringLiteral("我的生日是？"));
        QCOMPARE(DecipherField(fields[2], key), QStringLiteral("北京"));
        QCOMPARE(fields[3], QStringLiteral("a,b&c #%"));
        QVERIFY(window.isVisible()); // the window neither closes nor clears itself
        QCOMPARE(window.sEdit1->text(), QStringLiteral("demo"));
    }

    void signUpWindowLayout()
    {
        TFormreg window;
        QCOMPARE(window.windowTitle(), QStringLiteral("用户注册"));
        QCOMPARE(window.size(), QSize(489, 278));
        QCOMPARE(window.sEdit1->maxLength(), 20);
        QCOMPARE(window.sEdit4->maxLength(), 50);
        QCOMPARE(window.sEdit2->echoMode(), QLineEdit::Password);
        QCOMPARE(window.sEdit3->echoMode(), QLineEdit::Password);
        QCOMPARE(window.sComboBox2->count(), 7);
        QCOMPARE(window.sButton2->text(), QStringLiteral("立即注册"));
        // Direct children only, because geometry() is relative to the parent: a control inside a
        // group box would be measured from the wrong corner.
        for (const QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(window.rect().contains(child->geometry()), qPrintable(child->objectName()));
    }

    // Every password box shows one star per character, as the login window and the reset's
    // success message do, never the style's own bullet.
    void passwordBoxesShowStars()
    {
        Tfromsetpass reset;
        TFormreg signUp;
        for (QLineEdit* edit : {reset.sEdit2, reset.sEdit4, signUp.sEdit2, signUp.sEdit3}) {
            edit->window()->show();
            // Six characters including one Chinese and one space must give six stars, so the count
            // goes by characters and not by bytes.
            Type(edit, QStringLiteral("ab中1 x"));
            QCOMPARE(edit->text(), QStringLiteral("ab中1 x"));
            QCOMPARE(edit->displayText(), QStringLiteral("******"));
        }
    }

    void signUpReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message");
        // The success text shows the boxes as they are when the reply arrives.
        QTest::newRow("OK") << QByteArray("OK") << QStringLiteral("注册成功")
                            << QStringLiteral(
                                   "恭喜注册成功，您注册的信息如下：\r用户帐号：edited\r用户密码：*******\r"
                                   "密保问题：我的出生地是？\r密保答案：上海");
        QTest::newRow("ERR") << QByteArray("ERR") << QStringLiteral("注册失败")
                             << QStringLiteral("注册失败，该用户名已经存在，请换一个用户名。");
        // Unlike the reset window, which reports a failed connection for an empty reply, sign-up
        // stays silent.
        QTest::newRow("empty shows nothing") << QByteArray() << QString() << QString();
        // Lower case on purpose: "err" is not taken for "ERR".
        QTest::newRow("other text shows nothing") << QByteArray("err") << QString() << QString();
    }
    void signUpReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, caption);
        QFETCH(QString, message);
        ScriptedDesktop desktop;
        m_service->SetReply(reply.constData());
        TFormreg window;
        window.show();
        Type(window.sEdit1, QStringLiteral("newuser"));
        Type(window.sEdit2, QStringLiteral("secret1"));
        Type(window.sEdit3, QStringLiteral("secret1"));
        window.sComboBox2->setCurrentIndex(6);
        Type(window.sEdit4, QStringLiteral("上海"));
        m_service->hold = true;
        QTest::mouseClick(window.sButton2, Qt::LeftButton);
        // Changes the name while the reply is held back. The success text must then say "edited",
        // while the request checked below still carries "newuser".
        Type(window.sEdit1, QStringLiteral("edited"));
        m_service->hold = false;
        WaitForWorkers();

        if (message.isEmpty()) {
            QCOMPARE(desktop.Messages().size(), 0);
        } else {
            QCOMPARE(desktop.Messages().size(), 1);
            QCOMPARE(desktop.Messages()[0].caption, caption);
            QCOMPARE(desktop.Messages()[0].text, message);
        }
        const QStringList fields = m_service->LastFields();
        // The order differs from the reset request: name, password, question, answer, key.
        QCOMPARE(fields.size(), 5);
        QCOMPARE(DecipherField(fields[0], fields[4]), QStringLiteral("newuser"));
        // The password goes out as its MD5 in hex and not enciphered with the key, so it is
        // compared directly.
        QCOMPARE(fields[1], Md5Hex(QStringLiteral("secret1")));
        QCOMPARE(DecipherField(fields[2], fields[4]), QStringLiteral("我的出生地是？"));
        QCOMPARE(DecipherField(fields[3], fields[4]), QStringLiteral("上海"));
    }

    void closingBringsBackTheLoginWindowAndKeepsFields()
    {
        // A plain widget is enough, as only its visibility is checked.
        QWidget login;
        Tfromsetpass reset;
        TFormreg signUp;
        reset.SetLoginWindow(&login);
        signUp.SetLoginWindow(&login);
        // The casts give both entries one type, which a braced list in a range-for needs.
        for (AccountWindow* window :
             {static_cast<AccountWindow*>(&reset), static_cast<AccountWindow*>(&signUp)}) {
            // Hidden again in each round; otherwise the second window would pass on the visibility
            // that the first one restored.
            login.hide();
            window->show();
            // The base class is all the loop knows, so the box is found by its object name.
            window->findChild<QLineEdit*>(QStringLiteral("sEdit1"))->setText(QStringLiteral("kept"));
            QVERIFY(window->close());
            QVERIFY(!window->isVisible());
            QVERIFY(login.isVisible());
            // Closing only hides the window, so the same object can be shown again with its text
            // intact.
            window->show();
            QCOMPARE(window->findChild<QLineEdit*>(QStringLiteral("sEdit1"))->text(), QStringLiteral("kept"));
        }
        login.hide();
        QTest::mouseClick(reset.sButton2, Qt::LeftButton); // "离开" closes the same way
        QVERIFY(!reset.isVisible());
        QVERIFY(login.isVisible());
    }

    void introductionWindow()
    {
        TFormRjjs window;
        QCOMPARE(window.windowTitle(), QStringLiteral("软件介绍"));
        QCOMPARE(window.sGroupBox1->title(), QStringLiteral("软件介绍"));
        QCOMPARE(window.sGroupBox1->size(), QSize(489, 209));
        QCOMPARE(window.sMemo1->size(), QSize(473, 185));
        QVERIFY(!window.sMemo1->isReadOnly());
        // Read before Open() is first called, so the text must already be there once the window is
        // constructed.
        const QStringList lines = window.sMemo1->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 13);
        QVERIFY(lines[0].startsWith(QStringLiteral("         感谢")));
        QVERIFY(!lines[0].startsWith(QStringLiteral("          ")));
        QCOMPARE(lines[5], QString());
        QCOMPARE(lines[6], QStringLiteral("使用技巧："));
        QVERIFY(lines[8].contains(QStringLiteral("，涨停板，\"牛股\" 等关键词。")));
        QCOMPARE(lines[9], QStringLiteral("音，碧螺春，土特产等等。。。。具体大家自由发挥。"));
        QCOMPARE(lines.mid(10), (QStringList{QString(), QString(), QString()}));

        // A second opening shows the same window with the user's edits.
        window.Open();
        QTest::keyClicks(window.sMemo1, QStringLiteral("note"));
        const QString edited = window.sMemo1->toPlainText();
        // Makes sure the typing arrived; without it the comparisons below would also pass on an
        // untouched text.
        QVERIFY(edited != TFormRjjs::IntroductionText());
        window.Open();
        QVERIFY(window.isVisible());
        QCOMPARE(window.sMemo1->toPlainText(), edited);
        // Closing must not reset the text either: the next Open() has to show the edits again.
        window.close();
        QVERIFY(!window.isVisible());
        window.Open();
        QCOMPARE(window.sMemo1->toPlainText(), edited);
    }
};

// Supplies main() with a QApplication. The .moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(AccountWindowsTest)
#include "AccountWindowsTest.moc"
