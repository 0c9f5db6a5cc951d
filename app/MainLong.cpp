#include "app/MainLong.h"

#include "app/EmbeddedStore.h"
#include "app/LoginRequestThread.h"
#include "app/TADOThread_ini.h"
#include "service/Application.h"
#include "service/FieldCipher.h"
#include "service/Logging.h"
#include "service/LoginRecord.h"
#include "service/RememberedLogin.h"
#include "service/ServiceProtocol.h"
#include "service/Settings.h"
#include "service/StartupInfo.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Tmessage.h"
#include "workspace/Tmain.h"
#include "workspace/WorkspaceStatus.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <initializer_list>
#include <utility>

namespace {

// Must remain a part of ConnectingCaption(), because Connecting() looks for this text in the
// window title. If the two drift apart, the window no longer counts as connecting and lets logins
// through too early.
const QString kConnecting = QStringLiteral("正在连接");

QString LoginReplyInvalidText()
{
    return QStringLiteral("服务器返回的登录信息无效，请稍候再试，如还未解决，请联系我们的管理员。");
}

} // namespace

QString TMainForm::ConnectingCaption()
{
    return QStringLiteral("正在连接服务器请稍后（如果失败，请重新打开）");
}

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent), OBFileStore1(TOBFileStore::FromPersisted(EmbeddedStoreBytes())),
      m_requestLimits(WaitedRequestLimits())
{
    setObjectName(QStringLiteral("TMainForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowTitle(ConnectingCaption());
    setFixedSize(390, 212);
    CenterOnScreen(this);
    BuildLayout();
    FormCreate();
}

// Defined here, where TFormmessage is a complete type, as deleting the news window held by m_news
// requires.
TMainForm::~TMainForm() = default;

void TMainForm::BuildLayout()
{
    Image1 = Place(Make<QLabel>(this, "Image1"), 1, 3, 384, 70);
    Image1->setPixmap(BannerPicture(Image1->size()));
    sGroupBox1 = Place(Make<QGroupBox>(this, "sGroupBox1"), 0, 64, 385, 121);
    // The start waits for this window's first paint.
    DrawGroupFrameInCode(sGroupBox1);
    Image2 = Place(Make<QLabel>(sGroupBox1, "Image2"), 24, 24, 49, 57);
    Image2->setPixmap(AccountPicture(QSize(40, 48)));
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sLabel1 = Place(Make<QLabel>(sGroupBox1, "sLabel1", QStringLiteral("用户名:")), 72, 24, 49, 13);
    sLabel2 = Place(Make<QLabel>(sGroupBox1, "sLabel2", QStringLiteral("密  码:")), 72, 60, 49, 13);
    Tsname = Place(Make<QLineEdit>(sGroupBox1, "Tsname"), 120, 24, 193, 21);
    Tsname->setMaxLength(20);
    Tspass = Place(Make<QLineEdit>(sGroupBox1, "Tspass"), 120, 56, 193, 21);
    Tspass->setMaxLength(20);
    MaskWithStars(Tspass);
    Tspass->installEventFilter(this);
    sButton1 = Place(Make<QPushButton>(sGroupBox1, "sButton1", QStringLiteral("登录")), 328, 24, 41, 21);
    sButton2 = Place(Make<QPushButton>(sGroupBox1, "sButton2", QStringLiteral("注册")), 328, 56, 41, 21);
    sCheckBox1 = Place(Make<QCheckBox>(sGroupBox1, "sCheckBox1", QStringLiteral("记住密码")), 24, 95, 73, 18);
    sWebLabel1 = Place(Make<WebLabel>(sGroupBox1, "sWebLabel1", QStringLiteral("忘记密码")), 184, 97, 57, 14);
    sWebLabel3 = Place(Make<WebLabel>(sGroupBox1, "sWebLabel3", QStringLiteral("官方主页")), 248, 96, 65, 13);
    sWebLabel2 = Place(Make<WebLabel>(sGroupBox1, "sWebLabel2", QStringLiteral("软件介绍")), 312, 96, 65, 13);

    setTabOrder(Tsname, Tspass);
    setTabOrder(Tspass, sButton1);
    setTabOrder(sButton1, sButton2);
    setTabOrder(sButton2, sCheckBox1);

    connect(sButton1, &QPushButton::clicked, this, &TMainForm::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TMainForm::sButton2Click);
    connect(sWebLabel1, &WebLabel::Clicked, this, &TMainForm::sWebLabel1Click);
    connect(sWebLabel2, &WebLabel::Clicked, this, &TMainForm::sWebLabel2Click);
    connect(sWebLabel3, &WebLabel::Clicked, this, &TMainForm::sWebLabel3Click);
}

void TMainForm::FormCreate()
{
    // When the lock is refused, m_started stays false. The object still exists, but Connect then
    // does nothing and the caption stays in the connecting state.
    if (!m_lock.TryAcquire(Application::Title())) {
        Desktop::Current().Message(this, QStringLiteral("您已经打开了本软件,请不要多开。"),
                                   QStringLiteral("提示"), Desktop::Icon::None);
        return;
    }
    m_started = true;
}

void TMainForm::Connect()
{
    if (!m_started || m_connectStarted)
        return;
    m_connectStarted = true;
    const QString categoryFile = Application::CategoryFilePath();
    try {
        OBFileStore1.Files()[0].SaveToFile(categoryFile);
    } catch (const FileError& error) {
        qCWarning(lcApp, "the carried category file cannot be written to %s: %s",
                  qUtf8Printable(categoryFile), qUtf8Printable(error.Message()));
        // The window stays in its connecting state, so no login is possible.
        Desktop::Current().Message(
            this, QStringLiteral("Cannot create file \"%1\". %2").arg(categoryFile, error.Message()),
            Application::Title(), Desktop::Icon::Error);
        return;
    }

    // A desktop here has no hidden application window whose taskbar entry would need hiding.
    const QString requestKey = MakeRequestKey();
    // Probe and key are hexadecimal and upper-case letters and digits: nothing to escape.
    const QString url = MakeRequestUrl(Settings::ServiceBaseUrl(), QStringLiteral("getinfo.asp"),
                                       {EncipherField(kProbeText, requestKey, 256), requestKey});
    new TADOThread_ini(
        url, m_requestLimits, [this](const std::optional<TStartupInfo>& info) { StartupAnswered(info); },
        this);
}

TformMain* TMainForm::Workspace() const
{
    return m_workspace;
}

void TMainForm::SetWorkspace(TformMain* workspace)
{
    // Null is accepted and leaves the login without a workspace; HandOver tests for that.
    m_workspace = workspace;
    if (!workspace)
        return;
    workspace->SetLoginWindow(this);
    // Made after the start-up information came: it takes the caption the login window has.
    if (!Connecting())
        workspace->setWindowTitle(windowTitle());
}

void TMainForm::MakeWindows()
{
    // The exchange empties m_windowMaker before the maker runs, so the windows are made once, even
    // if a second click arrives while the maker is still working. Later calls find nothing to do.
    if (const std::function<void()> make = std::exchange(m_windowMaker, nullptr))
        make();
}

void TMainForm::SetAccountWindows(QWidget* signUp, QWidget* passwordReset, QWidget* introduction)
{
    m_signUp = signUp;
    m_passwordReset = passwordReset;
    m_introduction = introduction;
}

bool TMainForm::Connecting() const
{
    // No separate flag exists: changing the window title is what ends the connecting state.
    return windowTitle().contains(kConnecting);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Skipping them keeps what the user has typed from being replaced by the remembered
    // login.
    if (!event->spontaneous())
        FormShow();
}

void TMainForm::FormShow()
{
    // These defaults return whenever the program shows this window, also on the way back from an
    // account window. A successful login replaces them with the values of the reply.
    LoginRecord.pageSize = 100;
    LoginRecord.batchSize = 5;
    // With nothing remembered, the boxes and the tick are left as they are.
    if (const auto login = RememberedLogin::Read()) {
        sCheckBox1->setChecked(true);
        Tsname->setText(login->userName);
        Tspass->setText(login->password);
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Only a real close gets here. hide(), used when another window takes over, sends no close
    // event and so does not end the program.
    event->accept();
    emit ProgramEnding();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The cast is valid because the event type is tested first. Returning true keeps the key from
    // reaching the box.
    if (watched == Tspass && event->type() == QEvent::KeyPress)
        return TspassKeyPress(static_cast<QKeyEvent*>(event)->key());
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::TspassKeyPress(int key)
{
    // Accepts both the main Return key and the one on the number pad. With either box empty the
    // result is false, and the key goes on to the edit box as usual.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || Tsname->text().isEmpty() ||
        Tspass->text().isEmpty())
        return false;
    sButton1Click();
    return true;
}

// True means the action must stop and the user has already been told why, so callers add no
// message of their own.
bool TMainForm::RefusedWhileConnecting()
{
    if (!Connecting())
        return false;
    Desktop::Current().Message(this, QStringLiteral("正在连接服务器，请稍后。"), QStringLiteral("提示"),
                               Desktop::Icon::None);
    return true;
}

void TMainForm::sButton1Click()
{
    // Enter in the password box while the request is out: one login at a time.
    if (m_loggingIn)
        return;
    MakeWindows();
    if (RefusedWhileConnecting())
        return;
    const QString name = Tsname->text();
    const QString password = Tspass->text();
    if (name.isEmpty() || password.isEmpty()) {
        Desktop::Current().Message(this, QStringLiteral("请输入用户名和密码!"), QStringLiteral("提示"),
                                   Desktop::Icon::None);
        return;
    }
    const QString digest = Md5Hex(password);
    LoginRecord.loginKey = MakeRequestKey();
    if (!IsValidAccountName(name)) {
        Desktop::Current().Message(this, QStringLiteral("用户帐号错误，必须以字母或下划线开头!"),
                                   QStringLiteral("错误"), Desktop::Icon::None);
        return;
    }

    // The request runs on a worker like every other, so the window stays drawn and answers while
    // the service takes its time; the reply is acted on here, on the UI thread, as it comes.
    const QString url =
        MakeRequestUrl(Settings::ServiceBaseUrl(), QStringLiteral("Login.asp"),
                       {EncipherField(name, LoginRecord.loginKey), digest, LoginRecord.loginKey});
    SetLoggingIn(true);
    new LoginRequestThread(
        url, m_requestLimits,
        [this, password](const QString& reply) {
            SetLoggingIn(false);
            LoginAnswered(reply, password);
        },
        this);
}

void TMainForm::SetLoggingIn(bool loggingIn)
{
    m_loggingIn = loggingIn;
    for (QWidget* control : std::initializer_list<QWidget*>{sButton1, sButton2, sWebLabel1})
        control->setEnabled(!loggingIn);
    Tsname->setReadOnly(loggingIn);
    Tspass->setReadOnly(loggingIn);
    if (loggingIn)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TMainForm::LoginAnswered(const QString& reply, const QString& password)
{
    const QString failed = QStringLiteral("登录失败");
    if (reply.isEmpty()) {
        Desktop::Current().Message(
            this, QStringLiteral("连接服务器失败，请稍候再试，如还未解决，请联系我们的管理员。"), failed,
            Desktop::Icon::Information);
        return;
    }
    if (reply == u"ERR") {
        Desktop::Current().Message(this, QStringLiteral("用户名或者密码错误！"), failed,
                                   Desktop::Icon::Information);
        return;
    }
    if (reply == u"LOGINERR") {
        Desktop::Current().Message(this, QStringLiteral("该帐号目前正在使用，请稍候再尝试登录！"), failed,
                                   Desktop::Icon::Information);
        return;
    }
    if (reply.contains(u',')) {
        const QStringList fields = SplitReplyFields(reply, u',');
        // Page and batch sizes the service could not answer in one reply: the search would ask
        // for pages of that size. The login fails and says why.
        if (KindOfLoginReply(fields) == LoginReplyKind::BadSizes) {
            Desktop::Current().Message(this, LoginReplyInvalidText(), failed, Desktop::Icon::Information);
            return;
        }
        // A reply without its six fields is not a login: it changes nothing, like any other
        // unrecognised reply.
        if (const auto parsed = ParseLoginReply(fields, LoginRecord.loginKey))
            HandOver(*parsed);
    }
    RememberLogin(password);
}

void TMainForm::HandOver(const LoginReplyFields& fields)
{
    // The record is filled first because the status bar, the welcome message and the journal below
    // all read from it.
    LoginRecord.userName = fields.userName;
    LoginRecord.passwordDigest = fields.passwordDigest;
    LoginRecord.memberBalance = fields.memberBalance;
    LoginRecord.groupBalance = fields.groupBalance;
    LoginRecord.pageSize = fields.pageSize;
    LoginRecord.batchSize = fields.batchSize;
    hide();
    if (m_workspace) {
        // The panels run user, group balance, member balance, while the welcome message names the
        // member balance first. Take care not to swap them when editing either.
        m_workspace->sStatusBar1->SetPanelText(0, QStringLiteral("当前用户：") + LoginRecord.userName);
        m_workspace->sStatusBar1->SetPanelText(1, GroupBalanceText(LoginRecord.groupBalance));
        m_workspace->sStatusBar1->SetPanelText(2, MemberBalanceText(LoginRecord.memberBalance));
    }
    Desktop::Current().Message(this,
                               QStringLiteral("温馨提示：\n\n欢迎您：") + LoginRecord.userName +
                                   QStringLiteral(" QQ成员流量：") + LoginRecord.memberBalance +
                                   QStringLiteral(" 群流量：") + LoginRecord.groupBalance,
                               QStringLiteral("登录成功"), Desktop::Icon::Information);
    // The workspace appears after the welcome call has returned, and the journal is opened only
    // once it is shown, under the name the service returned.
    if (m_workspace) {
        m_workspace->show();
        // The rows of an earlier run that ended before they were exported.
        m_workspace->OpenResultsJournal(LoginRecord.userName);
    }
}

void TMainForm::RememberLogin(const QString& password)
{
    if (LoginRecord.userName.isEmpty() || LoginRecord.passwordDigest.isEmpty() || !sCheckBox1->isChecked())
        return;
    // The name the service returned, with the password as typed.
    if (const auto error = RememberedLogin::Write(LoginRecord.userName, password))
        Desktop::Current().Message(this, *error, Application::Title(), Desktop::Icon::Error);
}

void TMainForm::ShowAccountWindow(QWidget* window)
{
    // Tested before hide(), because hiding first with no window to show would leave the user with
    // nothing on screen.
    if (!window)
        return;
    hide();
    ShowInFront(window);
}

void TMainForm::sButton2Click()
{
    if (m_loggingIn)
        return;
    MakeWindows();
    if (!RefusedWhileConnecting())
        ShowAccountWindow(m_signUp);
}

void TMainForm::sWebLabel1Click()
{
    if (m_loggingIn)
        return;
    MakeWindows();
    if (!RefusedWhileConnecting())
        ShowAccountWindow(m_passwordReset);
}

void TMainForm::sWebLabel2Click()
{
    // There is no connecting test here: the introduction needs nothing from the service, and the
    // login window stays visible beside it.
    MakeWindows();
    ShowInFront(m_introduction);
}

void TMainForm::sWebLabel3Click()
{
    // Nothing to open before the start-up information has come.
    OpenWebAddress(Desktop::Current(), StartupInfo.webSiteAddress());
}

// Returns a borrowed pointer. The window belongs to m_news and lives until the next call or until
// this object is destroyed, so callers must neither delete nor keep it.
TFormmessage* TMainForm::ShowNews(const QString& news)
{
    // The assignment destroys the previous news window, so at most one exists at a time.
    m_news = std::make_unique<TFormmessage>();
    m_news->sMemo1->setPlainText(NewsText(news));
    m_news->sLabelFX1->setText(NewsDateText(QDateTime::currentDateTime()));
    // The offsets are set before show(), so they are in place when the window appears.
    m_news->bottomOffset = 220;
    m_news->rightOffset = 2;
    m_news->show();
    // Focus is given after show(), when the window is visible and can take it.
    m_news->sMemo1->setFocus();
    return m_news.get();
}
