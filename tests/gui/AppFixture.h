#pragma once

// One run of the program inside a test: its own folders, a scripted service, a scripted desktop
// and the program's windows, made the way the program makes them.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/LoginRecord.h"
#include "service/StartupInfo.h"
#include "service/WorkerThread.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/ScriptedService.h"
#include "tests/support/TestEnvironment.h"
#include "workspace/Tmain.h"

#include <QPushButton>
#include <QTest>

// A start-up reply that names this version and has no news.
inline const QString kQuietStartup =
    QStringLiteral("Mirrowby V2.0*群成员提取*-*http://mirrowby.example/*http://mirrowby.example/video*2.0*"
                   "http://mirrowby.example/update.rar*x*y*z");

class AppRun
{
public:
    TestEnvironment env;
    ScriptedService service;
    ScriptedDesktop desktop;
    ProgramWindows windows;

    explicit AppRun(const QString& startupReply = kQuietStartup)
    {
        env.SetServiceHost(service.Host());
        if (!startupReply.isNull())
            service.SetReply(QStringLiteral("getinfo.asp"), startupReply);
    }
    ~AppRun()
    {
        service.Release(QStringLiteral("getinfo.asp"));
        service.Release(QStringLiteral("Login.asp"));
        WaitForWorkers();
    }

    // Makes the windows and shows the login window, as the program does at start.
    bool Start()
    {
        LoginRecord = TLoginRecord();
        StartupInfo = TStartupInfo();
        if (!CreateWindows(windows))
            return false;
        windows.MainForm->show();
        return true;
    }
    // Starts and waits until the start-up worker has finished.
    bool StartConnected()
    {
        if (!Start())
            return false;
        return WaitForWorkers();
    }
    static bool WaitForWorkers()
    {
        for (int i = 0; i < 6000 && WorkerThread::LiveCount() > 0; ++i)
            QTest::qWait(5);
        return WorkerThread::LiveCount() == 0;
    }

    // Waits until the login request, if one is out, has been answered and acted on.
    bool LoginEnded()
    {
        return QTest::qWaitFor([this] { return !windows.MainForm->LoggingIn(); }, 30000);
    }
    // A click on "登录", and its reply acted on.
    bool ClickLogin()
    {
        QTest::mouseClick(windows.MainForm->sButton1, Qt::LeftButton);
        return LoginEnded();
    }

    TMainForm& login() { return *windows.MainForm; }
    TformMain& workspace() { return *windows.formMain; }
};
