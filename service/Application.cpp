#include "service/Application.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Application {

namespace {

QString& StoredTitle()
{
    static QString title;
    return title;
}

} // namespace

QString TitleFromFileName(const QString& fileName)
{
    // Without a dot the whole name is kept; with several the first one ends it, so "Tool.old.exe"
    // gives "Tool".
    QString title = fileName.left(fileName.indexOf(u'.') < 0 ? fileName.size() : fileName.indexOf(u'.'));
    if (title.size() > 1)
        title = title.left(1) + title.mid(1).toLower();
    return title;
}

QString Title()
{
    return StoredTitle();
}

void SetTitle(const QString& title)
{
    StoredTitle() = title;
}

QString DataFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    folder = QDir(folder).filePath(QStringLiteral("mirrowby"));
    QDir().mkpath(folder);
    // It holds QQ numbers and the login key: the user's alone, also when an earlier version or
    // the umask made it open to others.
    const QByteArray path = QFile::encodeName(folder);
    struct stat info
    {
    };
    if (::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & 07777) != 0700)
        ::chmod(path.constData(), 0700);
    return folder;
}

QString CategoryFilePath()
{
    return QDir(DataFolder()).filePath(QStringLiteral("Info.ini"));
}

} // namespace Application
