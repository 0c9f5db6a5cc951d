#include "app/Startup.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "app/Application.h"
#include "app/Controls.h"
#include "app/MainLong.h"
#include "app/RecordingDesktop.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QStyleFactory>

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

void PrepareApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("mirrowby"));
    Application::SetTitle(
        Application::TitleFromFileName(QFileInfo(QApplication::applicationFilePath()).fileName()));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(12);
    QApplication::setFont(font);
    // The program ends when the login window closes, not when the last window goes away: the
    // login window is hidden while the welcome message is up.
    app.setQuitOnLastWindowClosed(false);
    RecordingDesktop::InstallFromEnvironment();
}

bool CreateWindows(ProgramWindows& windows)
{
    windows.MainForm = std::make_unique<TMainForm>();
    if (!windows.MainForm->Started())
        return false;
    QObject::connect(windows.MainForm.get(), &TMainForm::ProgramEnding, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);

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
    return true;
}

int RunProgram(QApplication& app)
{
    PrepareApplication(app);
    ProgramWindows windows;
    if (!CreateWindows(windows))
        return 0;
    windows.MainForm->show();
    return app.exec();
}
