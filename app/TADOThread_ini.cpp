#include "app/TADOThread_ini.h"

#include "app/Application.h"
#include "app/Desktop.h"
#include "app/MainLong.h"
#include "app/Tmessage.h"
#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "service/Settings.h"
#include "workspace/Tmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TADOThread_ini::TADOThread_ini(const QString& probe, const QString& requestKey, TMainForm* loginWindow)
    : m_probe(probe), m_requestKey(requestKey), m_loginWindow(loginWindow)
{
    // Probe and key are hexadecimal and upper-case letters and digits: nothing to escape.
    m_url =
        MakeRequestUrl(Settings::ServiceBaseUrl(), QStringLiteral("getinfo.asp"), {m_probe, m_requestKey});
    start();
}

void TADOThread_ini::run()
{
    try {
        Execute();
    } catch (...) {
        // A worker ends quietly; the user learns only through the fixed messages.
    }
}

void TADOThread_ini::Execute()
{
    InitHttp();
    m_reply = HttpGetText(m_url);
    const std::optional<TStartupInfo> info = ParseStartupReply(m_reply);
    if (!info) {
        RunOnUiThread([this] { FailureStep(); });
        return;
    }
    RunOnUiThread([this, &info] { CaptionStep(*info); });
    if (UpdateOffered(*info)) {
        bool goOn = false;
        RunOnUiThread([this, &info, &goOn] { goOn = UpdateOffer(*info); });
        if (!goOn)
            return;
    }
    if (NewsOffered(*info))
        RunOnUiThread([this, &info] { NewsStep(*info); });
}

QString TADOThread_ini::OwnProgramFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void TADOThread_ini::FailureStep()
{
    if (!m_loginWindow)
        return;
    Desktop::Current().Message(m_loginWindow, QStringLiteral("连接服务器失败，请检查您的网络连接！"),
                               QStringLiteral("提示"), Desktop::Icon::None);
    Desktop::Current().TerminateProcessesByName(OwnProgramFileName());
}

void TADOThread_ini::CaptionStep(const TStartupInfo& info)
{
    // Handed over here, on the UI thread, so no reader ever sees the record half written.
    StartupInfo = info;
    if (!m_loginWindow)
        return;
    const QString caption = StartupCaption(info);
    m_loginWindow->setWindowTitle(caption);
    if (TformMain* workspace = m_loginWindow->Workspace())
        workspace->setWindowTitle(caption);
}

bool TADOThread_ini::UpdateOffer(const TStartupInfo& info)
{
    if (!m_loginWindow)
        return false;
    const Desktop::Answer answer = Desktop::Current().Message(
        m_loginWindow, QStringLiteral("发现最新版本，是否需要更新？确定更新点是。"), QStringLiteral("提示"),
        Desktop::Icon::None, Desktop::Buttons::YesNo);
    if (answer != Desktop::Answer::Yes)
        return true;

    const QDir folder(Application::DataFolder());
    const QString updater = folder.filePath(QStringLiteral("自动更新.exe"));
    try {
        const TOBFiles& files = m_loginWindow->OBFileStore1.Files();
        files[1].SaveToFile(folder.filePath(QStringLiteral("unrar.dll")));
        files[2].SaveToFile(updater);
        QFile written(updater);
        if (!written.exists() ||
            !written.setPermissions(written.permissions() | QFile::ExeOwner | QFile::ExeUser))
            return false;
    } catch (const std::exception&) {
        // A locked or unwritable file: the program keeps running as it was, without news.
        return false;
    }
    // Ending the program only makes sense once the updater runs.
    if (!Desktop::Current().StartProgram(updater, UpdaterParameter(info)))
        return false;
    Desktop::Current().TerminateProcessesByName(OwnProgramFileName());
    return false;
}

void TADOThread_ini::NewsStep(const TStartupInfo& info)
{
    if (m_loginWindow)
        m_loginWindow->ShowNews(info.news());
}
