/*
 * Keeps the title in one process-wide string, without a lock, and builds the paths of the data
 * folder, which is created whenever a path is asked for and it is missing.
 */
#include "service/Application.h"

#include <QDir>
#include <QStandardPaths>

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
    return folder;
}

QString CategoryFilePath()
{
    return QDir(DataFolder()).filePath(QStringLiteral("Info.ini"));
}

} // namespace Application
