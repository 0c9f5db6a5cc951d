// mirrowby-lists: the number-list tools of the program from a shell, for batch work.

#include "service/Logging.h"
#include "service/ProgramInfo.h"
#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListsCommands.h"

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {

// Goes to standard output through fputs, so a percent sign in it needs no escaping, and its last
// line carries its own line feed because fputs adds none.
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

mirrowby-lists COMMAND --help (or -h alone) describes a command; mirrowby-lists --version prints
the version. Arguments after "--" are names, even when they begin with "-". Exit status: 0 on
success, 1 on bad input (a missing file, a bad N, an output that cannot be written) with a
one-line message on standard error, 2 when online could not check some numbers (the message
says how many). A progress line goes to standard error when it is a terminal and the work takes
longer than a second.
)";

// One row of the command table. A run that returns normally means exit status 0; it has no return
// value, so other outcomes are told by throwing, which main turns into a message and a status.
struct Command
{
    const char* name;
    // Both bounds are inclusive and count what is left once the first "--" is gone: "online --
    // FILE" has one argument, not two.
    int minimumArguments;
    int maximumArguments;
    void (*run)(const QStringList&);
    // Has to begin with "Usage: " and end its first line with a line feed, because main cuts the
    // message for a wrong argument count out of that line.
    const char* help;
};

// Searched by name from the top, so the order of the rows carries no meaning. The general usage
// text is separate and lists the commands on its own.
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
named by MIRROWBY_CONFIG). A request may take 5 seconds and bring 4 KiB; one that fails (no
reply in time, an error status, a longer reply) is not taken for offline: the numbers that could
not be checked are counted on standard error and the exit status is 2. Unlike the window, a list
of fewer than ten numbers is checked too.
)"},
};

// "--help" before any "--", or "-h" standing alone: a file may well be named "-h".
bool AsksForHelp(const QStringList& arguments)
{
    // For "merge -- --help OUT" the marker is at index 0, so no options are left and "--help" is
    // taken as the name of the folder.
    const qsizetype names = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = names < 0 ? arguments : arguments.first(names);
    // In "dedupe -h OUT" the list has two entries, so "-h" is the input file; "dedupe -h" prints
    // the help.
    return options.contains(QStringLiteral("--help")) || arguments == QStringList{QStringLiteral("-h")};
}

// The arguments without the first "--", which only marks the names after it as names.
QStringList Names(QStringList arguments)
{
    // A second marker stays: "dedupe -- -- OUT" leaves "--" and "OUT", which is how a file named
    // "--" can be given.
    arguments.removeOne(QStringLiteral("--"));
    return arguments;
}

// Hands the status back so that main can report and leave in one return statement.
int Fail(const QString& message, int status = 1)
{
    std::fprintf(stderr, "mirrowby-lists: %s\n", message.toLocal8Bit().constData());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Each failure is told in one line of its own below; the areas' warnings, which the windows'
    // code logs too, show only when QT_LOGGING_RULES asks for them.
    QLoggingCategory::setFilterRules(QStringLiteral("mirrowby.*.warning=false"));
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
        arguments = Names(arguments);
        if (arguments.size() < command.minimumArguments || arguments.size() > command.maximumArguments) {
            const char* usage = command.help + std::strlen("Usage: ");
            return Fail(
                QStringLiteral("usage: %1").arg(QString::fromLatin1(usage, std::strcspn(usage, "\n"))));
        }
        RemoveTemporaryFilesOnSignals();
        try {
            command.run(arguments);
            return 0;
        } catch (const CommandError& error) {
            return Fail(QString::fromStdString(error.what()));
        } catch (const CommandIncomplete& error) {
            return Fail(QString::fromStdString(error.what()), 2);
        } catch (const ListFileError& error) {
            return Fail(ListFileErrorLine(error));
        } catch (const std::bad_alloc&) {
            return Fail(QStringLiteral("not enough memory"));
        }
    }
    return Fail(QStringLiteral("unknown command \"%1\"; mirrowby-lists --help lists them").arg(name));
}
