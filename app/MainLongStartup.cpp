// The login window's part of the start-up: what it does with the start-up information that its
// worker fetched.

#include "app/MainLong.h"
#include "service/Application.h"
#include "service/Logging.h"
#include "ui/Desktop.h"
#include "ui/Tmessage.h"
#include "workspace/Tmain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString OwnProgramFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

} // namespace

void TMainForm::StartupAnswered(const std::optional<TStartupInfo>& info)
{
    if (!info) {
        Desktop::Current().Message(this, QStringLiteral("连接服务器失败，请检查您的网络连接！"),
                                   QStringLiteral("提示"), Desktop::Icon::None);
        Desktop::Current().TerminateProcessesByName(OwnProgramFileName());
        return;
    }
    // Handed over here, on the UI thread, so no reader ever sees the record half written.
    StartupInfo = *info;
    const QString caption = StartupCaption(*info);
    setWindowTitle(caption);
    if (TformMain* workspace = Workspace())
        workspace->setWindowTitle(caption);

    if (UpdateOffered(*info) && !OfferUpdate(*info))
        return;
    if (NewsOffered(*info))
        ShowNews(info->news());
}

bool TMainForm::OfferUpdate(const TStartupInfo& info)
{
    const Desktop::Answer answer =
        Desktop::Current().Message(this, QStringLiteral("发现最新版本，是否需要更新？确定更新点是。"),
                                   QStringLiteral("提示"), Desktop::Icon::None, Desktop::Buttons::YesNo);
    if (answer != Desktop::Answer::Yes)
        return true;

    const QDir folder(Application::DataFolder());
    const QString updater = folder.filePath(QStringLiteral("自动更新.exe"));
    try {
        const TOBFiles& files = OBFileStore1.Files();
        files[1].SaveToFile(folder.filePath(QStringLiteral("unrar.dll")));
        files[2].SaveToFile(updater);
        QFile written(updater);
        if (!written.exists() ||
            !written.setPermissions(written.permissions() | QFile::ExeOwner | QFile::ExeUser)) {
            qCWarning(lcApp, "the carried updater %s cannot be made runnable: %s", qUtf8Printable(updater),
                      qUtf8Printable(written.errorString()));
            return false;
        }
    } catch (const std::exception& error) {
        // A locked or unwritable file: the program keeps running as it was, without news.
        qCWarning(lcApp, "the carried updater files cannot be written to %s: %s",
                  qUtf8Printable(folder.path()), error.what());
        return false;
    }
    // Ending the program only makes sense once the updater runs.
    if (!Desktop::Current().StartProgram(updater, UpdaterParameter(info)))
        return false;
    Desktop::Current().TerminateProcessesByName(OwnProgramFileName());
    return false;
}
