#include "app/Startup.h"
#include "service/ProgramInfo.h"
#include "service/WorkerThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const char kHelp[] = R"(Usage: mirrowby [--help | --version]

Mirrowby finds QQ groups on a subject through the maker's web service, collects the QQ numbers
of their members and exports them; its tools menu merges, splits and filters number lists.
Started without arguments it opens its login window. The options of Qt programs (-platform,
-style, ...) are taken as well.

  -h, --help    print this text and exit
  --version     print the version and exit

Settings: ~/.config/mirrowby/mirrowby.conf, or the file named by MIRROWBY_CONFIG.
Data folder: ~/.local/share/mirrowby/. The same tools from a shell: mirrowby-lists.
)";

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = AnswerInfoOption(argc, argv, "mirrowby", kHelp))
        return *answered;
    // Lets the desktop show the menu entry's name and icon for the program's windows.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DesktopEntryName()));
    int code = 0;
    {
        QApplication app(argc, argv);
        code = RunProgram(app);
    }
    // Workers are not waited for, and one may still be waiting for its reply. Their steps are
    // dropped now, but the thread itself could still reach libraries whose static objects the
    // normal exit tears down: leave without that tear-down then.
    if (WorkerThread::LiveCount() > 0) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
