// mirrowby-lists: the number-list tools of the program from a shell, for batch work.

#include "app/ProgramInfo.h"
#include "tools/LineList.h"
#include "tools/ListsCommands.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = R"(Usage: mirrowby-lists COMMAND ARGUMENTS...

The number-list tools of Mirrowby from a shell, on the code of their windows: a file they write
is byte for byte the file the window writes. Input files are line lists: a line ends at CR LF, a
lone CR or a lone LF, reading stops at the first NUL byte, bytes are kept as they are (GBK).
Output files have CR LF after every line and replace an existing file only once complete.

Commands:
  merge FOLDER OUT      the lines of the .txt files in FOLDER, joined into OUT
  split FILE N OUTDIR   FILE cut into OUTDIR/1.txt, 2.txt, ... of N lines each
  dedupe FILE OUT       the lines of FILE sorted, each distinct line once, into OUT
  online FILE [OUT]     the numbers of FILE that the presence service reports online

mirrowby-lists COMMAND --help describes a command; mirrowby-lists --version prints the
version. Exit status: 0 on success, 1 on bad input (a missing file, a bad N, an output that
cannot be written) with a one-line message on standard error. A progress line goes to standard
error when it is a terminal and the work takes longer than a second.
)";

struct Command
{
    const char* name;
    int minimumArguments;
    int maximumArguments;
    void (*run)(const QStringList&);
    const char* help;
};

const Command kCommands[] = {
    {"merge", 2, 2, &MergeCommand, R"(Usage: mirrowby-lists merge FOLDER OUT

Joins the lines of the text files in FOLDER into OUT, as the merge window does: every entry of
FOLDER whose name ends in ".txt" (any letter case), by name; names beginning with "." skipped; a
folder whose name ends in ".txt" is entered the same way, others are not. Lines are kept as they
are, empty ones too; OUT may lie inside FOLDER (it is not merged into itself).
)"},
    {"split", 3, 3, &SplitCommand, R"(Usage: mirrowby-lists split FILE N OUTDIR

Cuts FILE into the files 1.txt, 2.txt, ... of N lines each in the existing folder OUTDIR, as the
split window does; the last file takes the lines left over. Files of those names are replaced,
higher-numbered ones from an earlier split stay; an empty FILE writes no file. N is a whole
number of at least 1 (blanks before it and a sign are accepted).
)"},
    {"dedupe", 2, 2, &DedupeCommand, R"(Usage: mirrowby-lists dedupe FILE OUT

Sorts the lines of FILE and writes each distinct line once to OUT, as the duplicate filter
window does. The order compares bytes with ASCII letters folded to upper case, as
LC_ALL=C sort -f does ("100" before "20"); lines equal but for letter case are ordered by their
bytes. Lines that differ in any byte (letter case, a blank) all stay. OUT is written under the
name given (the window makes the extension ".txt").
)"},
    {"online", 1, 2, &OnlineCommand, R"(Usage: mirrowby-lists online FILE [OUT]

Asks the presence service, ten requests at a time, whether each line of FILE is an online
number, as the online check window does, and writes the online ones in the order their replies
arrive: to OUT as a line list, or else to standard output, one a line. The service is the
presence endpoint of the settings file (service/presence_endpoint in mirrowby.conf, or the file
named by MIRROWBY_CONFIG). A failed request counts as not online. Unlike the window, a list of
fewer than ten numbers is checked too.
)"},
};

bool AsksForHelp(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

int Fail(const QString& message)
{
    std::fprintf(stderr, "mirrowby-lists: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    if (arguments.isEmpty())
        return Fail(QStringLiteral("no command; mirrowby-lists --help lists them"));
    const QString name = arguments.takeFirst();
    if (name == u"--help" || name == u"-h" || name == u"help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (name == u"--version") {
        PrintVersion("mirrowby-lists");
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name != QLatin1StringView(command.name))
            continue;
        if (AsksForHelp(arguments)) {
            std::fputs(command.help, stdout);
            return 0;
        }
        if (arguments.size() < command.minimumArguments || arguments.size() > command.maximumArguments) {
            const char* usage = command.help + std::strlen("Usage: ");
            return Fail(
                QStringLiteral("usage: %1").arg(QString::fromLatin1(usage, std::strcspn(usage, "\n"))));
        }
        try {
            command.run(arguments);
            return 0;
        } catch (const CommandError& error) {
            return Fail(QString::fromStdString(error.what()));
        } catch (const ListFileError& error) {
            const char* verb = error.kind() == ListFileError::Kind::Read ? "cannot read" : "cannot write";
            return Fail(
                QStringLiteral("%1 %2: %3").arg(QLatin1StringView(verb), error.path(), error.reason()));
        } catch (const std::bad_alloc&) {
            return Fail(QStringLiteral("not enough memory"));
        }
    }
    return Fail(QStringLiteral("unknown command \"%1\"; mirrowby-lists --help lists them").arg(name));
}
