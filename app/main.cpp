#include "app/EmbeddedStore.h"
#include "app/FileStore.h"
#include "service/HttpClient.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitHttp();
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dataDir);
    try {
        TOBFileStore store = TOBFileStore::FromPersisted(EmbeddedStoreBytes());
        store.Files()[0].SaveToFile(QDir(dataDir).filePath(QStringLiteral("Info.ini")));
    } catch (const FileError& error) {
        QMessageBox::warning(nullptr, QStringLiteral("提示"), error.Message());
        return 1;
    }
    QMessageBox::information(nullptr, QStringLiteral("提示"), QStringLiteral("Mirrowby"));
    return 0;
}
