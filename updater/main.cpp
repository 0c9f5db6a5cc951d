/*
 * Answers the information options, or else starts Qt and hands the remaining arguments to
 * RunUpdater, whose result becomes the exit code.
 */
#include "service/ProgramInfo.h"
#include "ui/Desktop.h"
#include "updater/Updater.h"

#include <QApplication>

namespace {

const char kHelp[] = R"(Usage: mirrowby-updater "UPDATE LOCATOR,WEB SITE ADDRESS,PROGRAM FILE NAME"

The stand-in updater of Mirrowby. The program writes it out and starts it with one parameter
text when its service offers a newer version; it tells the user so and offers to open the web
site, where the new version is to be fetched. It downloads nothing and runs nothing it receives.

  -h, --help    print this text and exit
  --version     print the version and exit
)";

} // namespace

int main(int argc, char** argv)
{
    // This comes before QApplication, which needs a display, so help and version also work in a
    // bare terminal.
    if (const auto answered = AnswerInfoOption(argc, argv, "mirrowby-updater", kHelp))
        return *answered;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("mirrowby-updater"));
    // The first entry is the program's own name.
    return RunUpdater(app.arguments().mid(1), Desktop::Current());
}
