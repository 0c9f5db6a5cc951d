#include "tests/gui/AppFixture.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "service/Application.h"
#include "service/FieldCipher.h"
#include "service/RememberedLogin.h"
#include "service/ServiceProtocol.h"
#include "tests/support/LoopbackResponder.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "ui/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A login reply for the account the request names: name and digest enciphered back under the
// request's key (the ones sent unless others are given), then the balances and sizes given.
ScriptedService::Reply Accepting(const QString& returnedName, const QString& members, const QString& groups,
                                 const QString& pageSize = QStringLiteral("30"),
                                 const QString& batchSize = QStringLiteral("7"),
                                 const QString& returnedDigest = QString())
{
    // Captures by value, because the service calls this when a request arrives, long after the
    // arguments of Accepting are gone. The request fields are the enciphered name, the digest and
    // the key, in that order.
    return [=](const QStringList& fields) {
        const QString key = fields.value(2);
        // Null, not empty, means "echo the request": QString() returns the name that was sent,
        // while an empty but non-null string would be returned as an empty name. The digest
        // follows the same rule.
        const QString name = returnedName.isNull() ? DecipherField(fields.value(0), key) : returnedName;
        const QString digest = returnedDigest.isNull() ? fields.value(1) : returnedDigest;
        // Six fields in a fixed order. The balances go in unenciphered and unescaped, so a comma
        // inside one would shift the fields behind it. For demo with balances 000123 and 45 the
        // reply ends in ",000123,45,30,7".
        return QStringList{
            EncipherField(name, key), EncipherField(digest, key), members, groups, pageSize, batchSize}
            .join(u',');
    };
}

// A reply of a blank every 250 ms for 20 s: far slower than any answer, never a stall.
void DripForTwentySeconds(const std::string&, const LoopbackResponder::Send& send)
{
    if (!send(LoopbackResponder::ChunkedHead("text/plain; charset=gbk")))
        return;
    for (int i = 0; i < 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!send(LoopbackResponder::Chunk(" ")))
            return;
    }
    send(LoopbackResponder::Chunk({}));
}

void TypeLogin(TMainForm& form, const QString& name, const QString& password)
{
    // Sets the text directly instead of typing it, so whatever a remembered login put in the boxes
    // is replaced and the focus stays where it was.
    form.Tsname->setText(name);
    form.Tspass->setText(password);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers cannot tell a missing file from an
    // empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class AppLoginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    void windowLayout()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        TMainForm& form = run.login();
        QCOMPARE(form.size(), QSize(390, 212));
        // The allowance of 2 covers whole-pixel rounding of the two centres: one pixel off both
        // across and down gives a Manhattan length of 2.
        QVERIFY(
            (form.frameGeometry().center() - form.screen()->availableGeometry().center()).manhattanLength() <=
            2);
        // Equal minimum and maximum sizes are what make the window impossible to resize.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // The two flags are joined before the test, so either button alone is enough to fail it.
        QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(form.Tsname->maxLength(), 20);
        QCOMPARE(form.Tspass->maxLength(), 20);
        QCOMPARE(form.Tspass->echoMode(), QLineEdit::Password);
        QVERIFY(!form.sCheckBox1->isChecked());
        // Tab order: name, password, log in, sign up, remember.
        QList<QWidget*> order{form.Tsname, form.Tspass, form.sButton1, form.sButton2, form.sCheckBox1};
        // Five widgets make four neighbouring pairs, hence the bound i + 1. The focus chain also
        // holds widgets that take no focus, so the order list must be an unbroken stretch of it: a
        // label created in between would fail this.
        for (int i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(order[i]->nextInFocusChain(), order[i + 1]);
        QCOMPARE(form.sLabel2->text(), QStringLiteral("密  码:"));
    }

    // The login window's group box frame is drawn in code from the style's picture made pixel for
    // pixel, with or without a title; scaled without smoothing, an edge may differ from the style's
    // by one level of 255.
    void groupFrameIsTheStylesOwn()
    {
        for (const QString& title : {QString(), QStringLiteral("导出QQ群筛选条件")}) {
            QGroupBox styled(title);
            QGroupBox drawn(title);
            DrawGroupFrameInCode(&drawn);
            QImage expected(385, 121, QImage::Format_ARGB32_Premultiplied);
            QImage actual = expected;
            for (auto [box, image] : {std::pair{&styled, &expected}, std::pair{&drawn, &actual}}) {
                box->resize(image->size());
                image->fill(Qt::white);
                box->render(image);
            }
            int largest = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb a = actual.pixel(x, y);
                    const QRgb e = expected.pixel(x, y);
                    largest = std::max({largest, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                        std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
                }
            }
            QVERIFY2(largest <= 1, qPrintable(QString::number(largest)));
        }
    }

    void actionsAreRefusedWhileConnecting()
    {
        AppRun run;
        // The hold must be set before Start, or the startup request could be answered before the
        // clicks are made. Start is used rather than StartConnected because the connection cannot
        // complete until Release.
        run.service.Hold(QStringLiteral("getinfo.asp"));
        QVERIFY(run.Start());
        TMainForm& form = run.login();
        QCOMPARE(form.windowTitle(), QStringLiteral("正在连接服务器请稍后（如果失败，请重新打开）"));
        // Both boxes hold acceptable input, so a refusal can come from the connecting state and
        // not from the input check.
        TypeLogin(form, QStringLiteral("demo"), QStringLiteral("demo123"));

        // The three locked actions are log in, sign up and forgotten password. Each has to produce
        // its own message, which is why exactly three calls are expected below.
        QTest::mouseClick(form.sButton1, Qt::LeftButton);
        QTest::mouseClick(form.sButton2, Qt::LeftButton);
        QTest::mouseClick(form.sWebLabel1, Qt::LeftButton);
        QCOMPARE(run.desktop.calls.size(), 3);
        for (const ScriptedDesktop::Call& call : run.desktop.calls) {
            QCOMPARE(call.text, QStringLiteral("正在连接服务器，请稍后。"));
            QCOMPARE(call.caption, QStringLiteral("提示"));
            QCOMPARE(call.icon, Desktop::Icon::None);
        }
        QCOMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), 0);
        QVERIFY(form.isVisible());
        QVERIFY(!run.windows.Formreg->isVisible());
        QVERIFY(!run.windows.fromsetpass->isVisible());

        // The introduction and the home page are not locked; the home page has no address yet.
        run.desktop.Clear();
        QTest::mouseClick(form.sWebLabel3, Qt::LeftButton);
        QVERIFY(run.desktop.calls.isEmpty());
        QTest::mouseClick(form.sWebLabel2, Qt::LeftButton);
        QVERIFY(run.windows.FormRjjs->isVisible());
        QVERIFY(form.isVisible());

        // The reply is let through before the test ends so that the connection can finish while
        // the windows still exist. QTRY_VERIFY keeps handling events until the window leaves the
        // connecting state, or fails at its time limit.
        run.service.Release(QStringLiteral("getinfo.asp"));
        QTRY_VERIFY(!form.Connecting());
    }

    void inputIsCheckedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        const QString enter = QStringLiteral("请输入用户名和密码!");
        const QString wrong = QStringLiteral("用户帐号错误，必须以字母或下划线开头!");
        QTest::newRow("no name") << QString() << QStringLiteral("pw") << enter << QStringLiteral("提示");
        QTest::newRow("no password") << QStringLiteral("demo") << QString() << enter
                                     << QStringLiteral("提示");
        // This row breaks both rules at once. Expecting the "please enter" text pins the order:
        // the empty check comes before the check of the first character.
        QTest::newRow("empty name before the name rule")
            << QString() << QString() << enter << QStringLiteral("提示");
        QTest::newRow("digit first") << QStringLiteral("1demo") << QStringLiteral("pw") << wrong
                                     << QStringLiteral("错误");
        // The name is not trimmed before the check; if it were, " demo" would become "demo" and
        // pass.
        QTest::newRow("space first") << QStringLiteral(" demo") << QStringLiteral("pw") << wrong
                                     << QStringLiteral("错误");
        // 张 counts as a letter in Unicode, so this row fails if the rule is written with a general
        // test such as QChar::isLetter.
        QTest::newRow("Chinese first")
            << QStringLiteral("张三") << QStringLiteral("pw") << wrong << QStringLiteral("错误");
        QTest::newRow("hyphen first")
            << QStringLiteral("-demo") << QStringLiteral("pw") << wrong << QStringLiteral("错误");
    }

    void inputIsCheckedBeforeAnythingIsSent()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        AppRun run;
        QVERIFY(run.StartConnected());
        TypeLogin(run.login(), name, password);
        QVERIFY(run.ClickLogin());
        QCOMPARE(run.desktop.calls.size(), 1);
        QCOMPARE(run.desktop.calls[0].text, text);
        QCOMPARE(run.desktop.calls[0].caption, caption);
        QCOMPARE(run.desktop.calls[0].icon, Desktop::Icon::None);
        QCOMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), 0);
        QVERIFY(run.login().isVisible());
    }

    void requestCarriesTheEncipheredNameTheDigestAndTheKey()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        run.service.SetReply(QStringLiteral("Login.asp"), QStringLiteral("ERR"));
        TypeLogin(run.login(), QStringLiteral("_demo"), QStringLiteral("密码123"));
        QVERIFY(run.ClickLogin());
        const QList<QStringList> requests = run.service.Requests(QStringLiteral("Login.asp"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].size(), 3);
        QCOMPARE(requests[0][2], LoginRecord.loginKey);
        QCOMPARE(DecipherField(requests[0][0], requests[0][2]), QStringLiteral("_demo"));
        QCOMPARE(requests[0][1], Md5Hex(QStringLiteral("密码123")));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("reply"); // null: the page answers nothing
        QTest::addColumn<QString>("text");  // null: no message
        QTest::addColumn<QString>("caption");
        const QString failed = QStringLiteral("登录失败");
        QTest::newRow("empty") << QString()
                               << QStringLiteral(
                                      "连接服务器失败，请稍候再试，如还未解决，请联系我们的管理员。")
                               << failed;
        QTest::newRow("ERR") << QStringLiteral("ERR") << QStringLiteral("用户名或者密码错误！") << failed;
        QTest::newRow("LOGINERR") << QStringLiteral("LOGINERR")
                                  << QStringLiteral("该帐号目前正在使用，请稍候再尝试登录！") << failed;
        QTest::newRow("err in lower case") << QStringLiteral("err") << QString() << QString();
        QTest::newRow("LoginErr in mixed case") << QStringLiteral("LoginErr") << QString() << QString();
        QTest::newRow("no comma") << QStringLiteral("欢迎") << QString() << QString();
        QTest::newRow("commas only") << QStringLiteral(",,,") << QString() << QString();
        QTest::newRow("five fields") << QStringLiteral("A1,B2,100,50,30") << QString() << QString();
        // Page and batch sizes the service could not answer in one reply.
        const QString invalid =
            QStringLiteral("服务器返回的登录信息无效，请稍候再试，如还未解决，请联系我们的管理员。");
        QTest::newRow("fifth not a number") << QStringLiteral("A1,B2,100,50,x,5") << invalid << failed;
        QTest::newRow("sixth not a number") << QStringLiteral("A1,B2,100,50,30,5x") << invalid << failed;
        QTest::newRow("sixth zero") << QStringLiteral("A1,B2,100,50,30,0") << invalid << failed;
        QTest::newRow("fifth negative") << QStringLiteral("A1,B2,100,50,-30,5") << invalid << failed;
        QTest::newRow("fifth 2^31 - 1") << QStringLiteral("A1,B2,100,50,2147483647,5") << invalid << failed;
        QTest::newRow("sixth 2^31 - 1") << QStringLiteral("A1,B2,100,50,30,2147483647") << invalid << failed;
        QTest::newRow("fifth past its bound") << QStringLiteral("A1,B2,100,50,10001,5") << invalid << failed;
        QTest::newRow("sixth past its bound") << QStringLiteral("A1,B2,100,50,30,501") << invalid << failed;
    }

    void replies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        AppRun run;
        QVERIFY(run.StartConnected());
        if (!reply.isNull())
            run.service.SetReply(QStringLiteral("Login.asp"), reply);
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        run.login().sCheckBox1->setChecked(true);
        QVERIFY(run.ClickLogin());

        QCOMPARE(run.desktop.calls.size(), text.isNull() ? 0 : 1);
        if (!text.isNull()) {
            QCOMPARE(run.desktop.calls[0].text, text);
            QCOMPARE(run.desktop.calls[0].caption, caption);
            QCOMPARE(run.desktop.calls[0].icon, Desktop::Icon::Information);
        }
        // Nothing changes but the login key; nothing is remembered.
        QVERIFY(run.login().isVisible());
        QVERIFY(!run.workspace().isVisible());
        QVERIFY(LoginRecord.userName.isEmpty() && LoginRecord.memberBalance.isEmpty());
        QCOMPARE(LoginRecord.pageSize, 100);
        QCOMPARE(LoginRecord.batchSize, 5);
        QVERIFY(!LoginRecord.loginKey.isEmpty());
        QCOMPARE(run.login().Tsname->text(), QStringLiteral("demo"));
        QVERIFY(!RememberedLogin::Read());
    }

    void successfulLoginHandsOver()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        // The service hands back the digest that later requests are to carry; it need not be the
        // one the login sent.
        const QString serviceDigest = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
        run.service.SetReply(QStringLiteral("Login.asp"),
                             Accepting(QString(), QStringLiteral("000123"), QStringLiteral("45"),
                                       QStringLiteral("30"), QStringLiteral("7"), serviceDigest));
        bool loginHidden = false;
        bool workspaceShown = true;
        QString panelWhileOpen;
        run.desktop.whileMessageOpen = [&](const ScriptedDesktop::Call&) {
            loginHidden = !run.login().isVisible();
            workspaceShown = run.workspace().isVisible();
            panelWhileOpen = run.workspace().sStatusBar1->PanelText(0);
        };
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(run.ClickLogin());

        QCOMPARE(run.desktop.calls.size(), 1);
        QCOMPARE(run.desktop.calls[0].text,
                 QStringLiteral("温馨提示：\n\n欢迎您：demo QQ成员流量：000123 群流量：45"));
        QCOMPARE(run.desktop.calls[0].caption, QStringLiteral("登录成功"));
        QCOMPARE(run.desktop.calls[0].icon, Desktop::Icon::Information);
        QVERIFY(loginHidden);
        QVERIFY(!workspaceShown);
        QCOMPARE(panelWhileOpen, QStringLiteral("当前用户：demo"));

        QVERIFY(!run.login().isVisible());
        QVERIFY(run.workspace().isVisible());
        QCOMPARE(run.workspace().sStatusBar1->PanelText(1), QStringLiteral("剩余群流量：45"));
        QCOMPARE(run.workspace().sStatusBar1->PanelText(2), QStringLiteral("剩余成员流量：000123"));
        QCOMPARE(LoginRecord.userName, QStringLiteral("demo"));
        QCOMPARE(LoginRecord.passwordDigest, serviceDigest);
        QCOMPARE(LoginRecord.memberBalance, QStringLiteral("000123"));
        QCOMPARE(LoginRecord.groupBalance, QStringLiteral("45"));
        QCOMPARE(LoginRecord.pageSize, 30);
        QCOMPARE(LoginRecord.batchSize, 7);
        // The box was not ticked: nothing remembered.
        QVERIFY(!RememberedLogin::Read());
    }

    // Texts that come from the service are shown as they are, never as markup: a name or a
    // balance could otherwise draw pictures, links or a wall of text into the windows.
    void serviceTextsAreShownAsPlainText()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        const QString markup = QStringLiteral("<img src=\"file:///x\"><b>9</b>");
        run.service.SetReply(QStringLiteral("Login.asp"),
                             Accepting(QStringLiteral("<i>demo</i>"), markup, QStringLiteral("45")));
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(run.ClickLogin());
        StatusPanels* panels = run.workspace().sStatusBar1;
        QCOMPARE(panels->PanelText(0), QStringLiteral("当前用户：<i>demo</i>"));
        QCOMPARE(panels->PanelText(2), QStringLiteral("剩余成员流量：") + markup);
        for (int i = 0; i < panels->Count(); ++i)
            QCOMPARE(panels->Panel(i)->textFormat(), Qt::PlainText);

        // The desktop's own message boxes, where the welcome and the account messages appear.
        Qt::TextFormat shownAs = Qt::AutoText;
        QString shownText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownAs = box->textFormat();
            shownText = box->text();
            box->accept();
        });
        QtDesktop().Message(nullptr, markup, QStringLiteral("提示"), Desktop::Icon::None);
        QCOMPARE(shownAs, Qt::PlainText);
        QCOMPARE(shownText, markup);
    }

    void rememberedLoginIsWrittenAndReadBack()
    {
        AppRun first;
        QVERIFY(first.StartConnected());
        // The service spells the name its own way; that spelling is remembered.
        first.service.SetReply(QStringLiteral("Login.asp"),
                               Accepting(QStringLiteral("Demo"), QStringLiteral("9"), QStringLiteral("8")));
        TypeLogin(first.login(), QStringLiteral("demo"), QStringLiteral("口令-pw1"));
        first.login().sCheckBox1->setChecked(true);
        QVERIFY(first.ClickLogin());
        QVERIFY(first.workspace().isVisible());

        QSettings stored(first.env.ConfigFile(), QSettings::IniFormat);
        stored.beginGroup(QStringLiteral("HARDWARE/ostrabel"));
        QCOMPARE(stored.value(QStringLiteral("Username")).toString(), QStringLiteral("Demo"));
        const QString userpass = stored.value(QStringLiteral("Userpass")).toString();
        QVERIFY(RememberedLogin::IsProtected(userpass));
        QVERIFY(!userpass.contains(QStringLiteral("pw1")));
        QVERIFY(!ReadAll(first.env.ConfigFile()).contains("pw1"));

        // The next start fills the boxes and ticks the box.
        first.windows.Clear();
        LoginRecord.pageSize = 9;
        QVERIFY(first.StartConnected());
        QVERIFY(first.login().sCheckBox1->isChecked());
        QCOMPARE(first.login().Tsname->text(), QStringLiteral("Demo"));
        QCOMPARE(first.login().Tspass->text(), QStringLiteral("口令-pw1"));
        QCOMPARE(LoginRecord.pageSize, 100);
    }

    void plainRememberedPasswordIsStillRead()
    {
        AppRun run;
        // Stored as plain text, without the protected form that a login now writes. Both forms
        // have to be readable at the start, so a change to the protection must keep this path.
        run.env.SetSetting(QStringLiteral("HARDWARE/ostrabel/Username"), QStringLiteral("trial"));
        run.env.SetSetting(QStringLiteral("HARDWARE/ostrabel/Userpass"), QStringLiteral("trial123"));
        QVERIFY(run.StartConnected());
        QVERIFY(run.login().sCheckBox1->isChecked());
        QCOMPARE(run.login().Tsname->text(), QStringLiteral("trial"));
        QCOMPARE(run.login().Tspass->text(), QStringLiteral("trial123"));
    }

    void untickedBoxLeavesAnEarlierLoginInPlace()
    {
        AppRun run;
        run.env.SetSetting(QStringLiteral("HARDWARE/ostrabel/Username"), QStringLiteral("trial"));
        run.env.SetSetting(QStringLiteral("HARDWARE/ostrabel/Userpass"), QStringLiteral("trial123"));
        const QByteArray before = ReadAll(run.env.ConfigFile());
        QVERIFY(run.StartConnected());
        run.service.SetReply(QStringLiteral("Login.asp"),
                             Accepting(QString(), QStringLiteral("1"), QStringLiteral("2")));
        run.login().sCheckBox1->setChecked(false);
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(run.ClickLogin());
        QVERIFY(run.workspace().isVisible());
        QCOMPARE(ReadAll(run.env.ConfigFile()), before);
    }

    void rememberedLoginThatCannotBeStoredIsReportedAfterTheHandOver()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        // A folder where the key file belongs: the password cannot be protected, so it is not stored.
        QVERIFY(QDir().mkpath(run.env.DataFolder() + QStringLiteral("/login.key")));
        run.service.SetReply(QStringLiteral("Login.asp"),
                             Accepting(QString(), QStringLiteral("1"), QStringLiteral("2")));
        run.login().sCheckBox1->setChecked(true);
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(run.ClickLogin());

        QCOMPARE(run.desktop.calls.size(), 2);
        QCOMPARE(run.desktop.calls[0].caption, QStringLiteral("登录成功"));
        QVERIFY2(run.desktop.calls[1].text.contains(QStringLiteral("login.key")),
                 qPrintable(run.desktop.calls[1].text));
        QCOMPARE(run.desktop.calls[1].caption, Application::Title());
        QCOMPARE(run.desktop.calls[1].icon, Desktop::Icon::Error);
        QVERIFY(run.workspace().isVisible());
        QVERIFY(!RememberedLogin::Read());
        QVERIFY(!ReadAll(run.env.ConfigFile()).contains("demo123"));
    }

    void enterInThePasswordBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("inPasswordBox");
        QTest::addColumn<bool>("sent");
        QTest::newRow("both filled") << QStringLiteral("demo") << QStringLiteral("demo123") << true << true;
        // Enter with an empty name does nothing at all, unlike a click on the button, which
        // answers with a message.
        QTest::newRow("no name") << QString() << QStringLiteral("demo123") << true << false;
        // Both boxes are filled, so a button that reacted to Enter anywhere in the window would
        // send a request and fail this row.
        QTest::newRow("in the name box")
            << QStringLiteral("demo") << QStringLiteral("demo123") << false << false;
    }

    void enterInThePasswordBox()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, inPasswordBox);
        QFETCH(bool, sent);
        AppRun run;
        QVERIFY(run.StartConnected());
        run.service.SetReply(QStringLiteral("Login.asp"), QStringLiteral("ERR"));
        TypeLogin(run.login(), name, password);
        QTest::keyClick(inPasswordBox ? run.login().Tspass : run.login().Tsname, Qt::Key_Return);
        QVERIFY(run.LoginEnded());
        QCOMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), sent ? 1 : 0);
        QCOMPARE(run.desktop.MessageTexts(),
                 sent ? QStringList{QStringLiteral("用户名或者密码错误！")} : QStringList());
    }

    void accountWindowsTakeTheLoginWindowsPlace_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::newRow("注册") << true;
        QTest::newRow("忘记密码") << false;
    }

    void accountWindowsTakeTheLoginWindowsPlace()
    {
        QFETCH(bool, signUp);
        AppRun run;
        QVERIFY(run.StartConnected());
        // The two windows have different types, so one side is cast to give the conditional a
        // common type. The pointer is borrowed; run.windows goes on owning the window.
        QWidget* window =
            signUp ? static_cast<QWidget*>(run.windows.Formreg.get()) : run.windows.fromsetpass.get();
        if (signUp)
            QTest::mouseClick(run.login().sButton2, Qt::LeftButton);
        else
            QTest::mouseClick(run.login().sWebLabel1, Qt::LeftButton);
        QVERIFY(window->isVisible());
        QVERIFY(!run.login().isVisible());
        // Closing the account window is all the user does; the login window has to come back by
        // itself, without a message.
        window->close();
        QVERIFY(run.login().isVisible());
        QVERIFY(run.desktop.calls.isEmpty());
    }

    // Escape closes the tool and account windows, as it closes a dialog; the account windows
    // then give the login window its place back.
    void escapeClosesTheToolAndAccountWindows()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        ProgramWindows& w = run.windows;
        const QList<QWidget*> windows{w.Formqqjz.get(), w.Formsjhb.get(),    w.Formcf.get(),  w.Formgl.get(),
                                      w.Formreg.get(),  w.fromsetpass.get(), w.FormRjjs.get()};
        for (QWidget* window : windows) {
            window->show();
            QApplication::setActiveWindow(window);
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                            Qt::Key_Escape);
            QVERIFY2(!window->isVisible(), qPrintable(window->objectName()));
        }
        QVERIFY(run.login().isVisible());
    }

    void homePageOpensTheWebSiteAddress()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        // The same click makes no desktop call while the program is still connecting, because the
        // address is not known until then.
        QTest::mouseClick(run.login().sWebLabel3, Qt::LeftButton);
        QCOMPARE(run.desktop.calls.size(), 1);
        QCOMPARE(run.desktop.calls[0].kind, QStringLiteral("url"));
        QCOMPARE(run.desktop.calls[0].text, QStringLiteral("http://mirrowby.example/"));
    }

    // A service that takes its time: the window is drawn and answers while it waits, its buttons
    // are disabled and the pointer busy; the reply is acted on when it is in.
    void loginWaitsBesideTheWindow()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        run.service.SetReply(QStringLiteral("Login.asp"), QStringLiteral("ERR"));
        run.service.Hold(QStringLiteral("Login.asp"));
        TMainForm& form = run.login();
        TypeLogin(form, QStringLiteral("demo"), QStringLiteral("demo123"));
        QTest::mouseClick(form.sButton1, Qt::LeftButton);

        // The click has returned with the request out.
        QTRY_COMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), 1);
        QVERIFY(form.LoggingIn());
        QVERIFY(!form.sButton1->isEnabled());
        QVERIFY(!form.sButton2->isEnabled());
        QVERIFY(!form.sWebLabel1->isEnabled());
        QVERIFY(form.Tspass->isReadOnly());
        QCOMPARE(form.cursor().shape(), Qt::BusyCursor);
        QVERIFY(run.desktop.calls.isEmpty());
        // The window answers: it paints, and Enter starts no second login.
        bool painted = false;
        QTimer::singleShot(0, &form, [&] {
            form.repaint();
            painted = true;
        });
        QTRY_VERIFY(painted);
        QTest::keyClick(form.Tspass, Qt::Key_Return);
        QTest::mouseClick(form.sButton2, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QVERIFY(!run.windows.Formreg->isVisible());
        QVERIFY(run.desktop.calls.isEmpty());

        run.service.Release(QStringLiteral("Login.asp"));
        QVERIFY(run.LoginEnded());
        QCOMPARE(run.desktop.MessageTexts(), QStringList{QStringLiteral("用户名或者密码错误！")});
        QCOMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), 1);
        QVERIFY(form.sButton1->isEnabled() && form.sButton2->isEnabled() && form.sWebLabel1->isEnabled());
        QVERIFY(!form.Tspass->isReadOnly());
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    // A service that drips its reply a byte at a time, never stalling: once the time limit is up
    // the login counts it as no reply.
    void loginThatTakesTooLongFails()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        HttpLimits limits = WaitedRequestLimits();
        limits.totalMs = 800;
        run.login().SetRequestLimits(limits);
        LoopbackResponder dripping(DripForTwentySeconds);
        run.env.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(dripping.Port()));
        TypeLogin(run.login(), QStringLiteral("demo"), QStringLiteral("demo123"));
        QVERIFY(run.ClickLogin());
        QCOMPARE(dripping.Requests(), 1);
        QCOMPARE(run.desktop.MessageTexts(),
                 QStringList{QStringLiteral("连接服务器失败，请稍候再试，如还未解决，请联系我们的管理员。")});
        QVERIFY(run.login().isVisible());
        QVERIFY(LoginRecord.userName.isEmpty());
    }

    // The program ends with the login window, not with the last window shown: closing the
    // sign-up or reset window, the only one on the screen, leaves the program running with the
    // login window.
    void closingAnAccountWindowKeepsTheProgramRunning_data()
    {
        QTest::addColumn<bool>("signUp");
        QTest::newRow("注册") << true;
        QTest::newRow("忘记密码") << false;
    }

    void closingAnAccountWindowKeepsTheProgramRunning()
    {
        QFETCH(bool, signUp);
        AppRun run;
        QVERIFY(run.StartConnected());
        QWidget* window =
            signUp ? static_cast<QWidget*>(run.windows.Formreg.get()) : run.windows.fromsetpass.get();
        QTest::mouseClick(signUp ? static_cast<QWidget*>(run.login().sButton2) : run.login().sWebLabel1,
                          Qt::LeftButton);
        QVERIFY(window->isVisible());
        // The close box, as the user clicks it, with the event loop running as in the program:
        // had the program quit, the loop would end before the test's own timer ends it.
        QTimer::singleShot(0, window, [window] { window->windowHandle()->close(); });
        QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QVERIFY(!window->isVisible());
        QVERIFY(run.login().isVisible());
    }

    void closingTheLoginWindowEndsTheProgram()
    {
        AppRun run;
        QVERIFY(run.StartConnected());
        // The spy must be connected before close(), or the signal would pass unrecorded.
        QSignalSpy ending(&run.login(), &TMainForm::ProgramEnding);
        run.login().close();
        QCOMPARE(ending.size(), 1);
    }
};

QTEST_MAIN(AppLoginTest)
#include "AppLoginTest.moc"
