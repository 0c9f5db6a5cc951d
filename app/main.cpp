#include "app/Startup.h"
#include "service/ProgramInfo.h"
#include "service/Settings.h"
#include "service/WorkerThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const char kHelp[] = R"(Usage: mirrowby [--help | --version | --print-setting KEY]

Mirrowby finds QQ groups on a subject through the maker's web service, collects the QQ numbers
of their members and exports them; its tools menu merges, splits and filters number lists.
Started without arguments it opens its login window. The options of Qt programs (-platform,
-style, ...) are taken as well.

  -h, --help    print this text and exit
  --version     print the version and exit
  --print-setting KEY
                print the value the program uses for KEY (service/host,
                service/presence_endpoint, export/mail_domain, results/journal)
                and exit

Settings: ~/.config/mirrowby/mirrowby.conf, or the file named by MIRROWBY_CONFIG.
Data folder: ~/.local/share/mirrowby/. The same tools from a shell: mirrowby-lists.
)";

// Prints the value in force of `key` (scripts ask it instead of reading the file their own way).
int PrintSetting(const char* key)
{
    const std::optional<QString> value =
        key ? Settings::ValueInForce(QString::fromLocal8Bit(key)) : std::nullopt;
    if (!value) {
        std::fprintf(stderr,
                     "mirrowby: --print-setting takes one of service/host, service/presence_endpoint, "
                     "export/mail_domain, results/journal\n");
        return 1;
    }
    std::printf("%s\n", value->toLocal8Bit().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto answered = AnswerInfoOption(argc, argv, "mirrowby", kHelp))
        return *answered;
    if (argc >= 2 && std::strcmp(argv[1], "--print-setting") == 0)
        return PrintSetting(argc == 3 ? argv[2] : nullptr);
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
