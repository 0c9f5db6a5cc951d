#include "app/Startup.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "app/MainLong.h"
#include "service/Application.h"
#include "service/ProgramInfo.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "ui/Controls.h"
#include "ui/Fonts.h"
#include "ui/RecordingDesktop.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include <functional>

ProgramWindows::ProgramWindows() = default;
ProgramWindows::~ProgramWindows()
{
    Clear();
}

void ProgramWindows::Clear()
{
    Formreg.reset();
    Formgl.reset();
    Formcf.reset();
    Formsjhb.reset();
    Formqqjz.reset();
    fromsetpass.reset();
    FormRjjs.reset();
    formMain.reset();
    MainForm.reset();
}

namespace {

void LoadQtTranslations(QApplication& app)
{
    // The whole interface is Chinese, whatever the system's language: Qt's own dialogs (file
    // dialogs, message box buttons, edit menus) speak it too. Without the file they stay English.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void PrepareApplication(QApplication& app)
{
    // The class of the windows' WM_CLASS, which the desktop entry names as its StartupWMClass.
    app.setApplicationName(QStringLiteral("mirrowby"));
    // Chinese like the interface and Qt's translations, whatever the system's language: dates,
    // numbers and names in dialogs.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Lets the desktop show the menu entry's name and icon for the program's windows.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopEntryName()));
    LoadQtTranslations(app);
    Application::SetTitle(
        Application::TitleFromFileName(QFileInfo(QApplication::applicationFilePath()).fileName()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(CaptionFont());
    // The program ends when the login window closes, not when the last window goes away: the
    // login window is hidden while the welcome message is up.
    app.setQuitOnLastWindowClosed(false);
    RecordingDesktop::InstallFromEnvironment();
}

void SetProgramIcon()
{
    const QString name = QString::fromLatin1(DesktopEntryName());
    QApplication::setWindowIcon(
        QIcon::fromTheme(name, QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"))));
}

namespace {

// Runs a step once, when the watched window has been painted for the first time (the step is
// queued behind that paint), or after a while should the window never be painted.
class AfterFirstPaint final : public QObject
{
public:
    AfterFirstPaint(QWidget* window, std::function<void()> step) : QObject(window), m_step(std::move(step))
    {
        window->installEventFilter(this);
        // A window that is never drawn (minimised at start, a platform without drawing) must
        // not hold the step back for long.
        constexpr int kLongestWaitMs = 300;
        QTimer::singleShot(kLongestWaitMs, this, [this] { Run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { Run(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void Run()
    {
        if (!m_step)
            return;
        const std::function<void()> step = std::move(m_step);
        m_step = nullptr;
        parent()->removeEventFilter(this);
        step();
    }

    std::function<void()> m_step;
};

} // namespace

bool CreateLoginWindow(ProgramWindows& windows)
{
    windows.MainForm = std::make_unique<TMainForm>();
    if (!windows.MainForm->Started())
        return false;
    QObject::connect(windows.MainForm.get(), &TMainForm::ProgramEnding, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

void CreateOtherWindows(ProgramWindows& windows)
{
    if (windows.formMain)
        return;
    windows.formMain = std::make_unique<TformMain>();
    CenterOnScreen(windows.formMain.get());
    windows.MainForm->SetWorkspace(windows.formMain.get());
    windows.FormRjjs = std::make_unique<TFormRjjs>();
    windows.fromsetpass = std::make_unique<Tfromsetpass>();
    windows.fromsetpass->SetLoginWindow(windows.MainForm.get());
    windows.Formqqjz = std::make_unique<TFormqqjz>();
    windows.Formsjhb = std::make_unique<TFormsjhb>();
    windows.Formcf = std::make_unique<TFormcf>();
    windows.Formgl = std::make_unique<TFormgl>();
    windows.Formreg = std::make_unique<TFormreg>();
    windows.Formreg->SetLoginWindow(windows.MainForm.get());

    TformMain::ToolWindows tools;
    tools.onlineCheck = windows.Formqqjz.get();
    tools.merge = windows.Formsjhb.get();
    tools.split = windows.Formcf.get();
    tools.filter = windows.Formgl.get();
    tools.introduction = windows.FormRjjs.get();
    windows.formMain->SetToolWindows(tools);
    windows.MainForm->SetAccountWindows(windows.Formreg.get(), windows.fromsetpass.get(),
                                        windows.FormRjjs.get());
}

bool CreateWindows(ProgramWindows& windows)
{
    if (!CreateLoginWindow(windows))
        return false;
    windows.MainForm->Connect();
    CreateOtherWindows(windows);
    return true;
}

int RunProgram(QApplication& app)
{
    PrepareApplication(app);
    ProgramWindows windows;
    if (!CreateLoginWindow(windows))
        return 0;
    // The login window is drawn before the work that the user cannot see yet is done: the
    // category file, the start-up request and the other windows follow in their order right
    // after its first paint, or earlier should the user ask the login window for one of them.
    const auto makeTheOthers = [&windows] {
        windows.MainForm->Connect();
        CreateOtherWindows(windows);
        SetProgramIcon();
    };
    windows.MainForm->SetWindowMaker(makeTheOthers);
    windows.MainForm->show();
    new AfterFirstPaint(windows.MainForm.get(), makeTheOthers);
    return app.exec();
}
