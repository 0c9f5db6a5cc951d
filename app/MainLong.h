#pragma once

#include "app/SingleInstance.h"
#include "service/FileStore.h"
#include "service/HttpClient.h"
#include "service/StartupInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

struct LoginReplyFields;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormmessage;
class TformMain;
class WebLabel;

// The login window and the application's main window: closing it ends the program. Its creation
// guards against a second running copy; Connect writes the category file out of the carried file
// store and starts the start-up worker.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // The caption while the start-up information is awaited; login, sign-up and password reset
    // are refused as long as the caption holds "正在连接".
    static QString ConnectingCaption();

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // False when another copy of the program runs: the message has been shown, nothing was
    // written or started, and the program is to end.
    bool Started() const { return m_started; }
    // Writes the category file out of the carried file store and starts the start-up worker,
    // once. The program does it right after the window's first paint.
    void Connect();

    // Windows this one hands over to; each may come later or not at all.
    void SetWorkspace(TformMain* workspace);
    // Makes those windows when they are made after this one is shown: called, once, before the
    // user's first login, sign-up, reset or introduction.
    void SetWindowMaker(std::function<void()> make) { m_windowMaker = std::move(make); }
    TformMain* Workspace() const;
    void SetAccountWindows(QWidget* signUp, QWidget* passwordReset, QWidget* introduction);

    // The news window, made by the start-up worker when there is news.
    TFormmessage* NewsWindow() const { return m_news.get(); }
    TFormmessage* ShowNews(const QString& news);

    bool Connecting() const;
    // While the login request is out: the buttons are disabled, the boxes read-only and the
    // pointer busy; the window is drawn and answers as usual.
    bool LoggingIn() const { return m_loggingIn; }
    // The limits of the start-up and login requests (WaitedRequestLimits unless a test sets
    // shorter ones). Set before Connect.
    void SetRequestLimits(const HttpLimits& limits) { m_requestLimits = limits; }

    // The start-up worker's report: the start-up information, or nothing when the service could
    // not be reached. Sets both captions (which lifts the connecting lock), may offer an update
    // and may show the news; without information the program tells the user and ends.
    void StartupAnswered(const std::optional<TStartupInfo>& info);

    TOBFileStore OBFileStore1;

    QLabel* Image1;
    QGroupBox* sGroupBox1;
    QLabel* Image2;
    QLabel* sLabel1;
    QLabel* sLabel2;
    QLineEdit* Tsname;
    QLineEdit* Tspass;
    QPushButton* sButton1;
    QPushButton* sButton2;
    QCheckBox* sCheckBox1;
    WebLabel* sWebLabel1;
    WebLabel* sWebLabel3;
    WebLabel* sWebLabel2;

signals:
    // The window was closed: the program ends.
    void ProgramEnding();

public slots:
    void sButton1Click();
    void sButton2Click();
    void sWebLabel1Click();
    void sWebLabel2Click();
    void sWebLabel3Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void FormCreate();
    void FormShow();
    bool TspassKeyPress(int key);
    void SetLoggingIn(bool loggingIn);
    // Steps 6 to 8 of the login, on the UI thread, once the reply (or none) has come.
    void LoginAnswered(const QString& reply, const QString& password);
    void HandOver(const LoginReplyFields& fields);
    void RememberLogin(const QString& password);
    bool RefusedWhileConnecting();
    void MakeWindows();
    void ShowAccountWindow(QWidget* window);
    // True when the start-up goes on to the news: the user declined the update.
    bool OfferUpdate(const TStartupInfo& info);

    SingleInstanceLock m_lock;
    bool m_started = false;
    bool m_connectStarted = false;
    bool m_loggingIn = false;
    HttpLimits m_requestLimits;
    QPointer<TformMain> m_workspace;
    QPointer<QWidget> m_signUp;
    QPointer<QWidget> m_passwordReset;
    QPointer<QWidget> m_introduction;
    std::unique_ptr<TFormmessage> m_news;
    std::function<void()> m_windowMaker;
};
