#include "app/Desktop.h"
#include "updater/Updater.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("mirrowby-updater"));
    return RunUpdater(app.arguments().mid(1), Desktop::Current());
}
