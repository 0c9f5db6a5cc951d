/*
 * Supplies the build's version and desktop entry names and answers the information options of a
 * command line.
 */
#include "service/ProgramInfo.h"

#include <cstdio>
#include <cstring>

const char* ProgramVersion()
{
    return MIRROWBY_VERSION;
}

const char* DesktopEntryName()
{
    return MIRROWBY_APP_ID;
}

void PrintVersion(const char* name)
{
    std::printf("%s %s\n", name, ProgramVersion());
}

std::optional<int> AnswerInfoOption(int argc, const char* const* argv, const char* name, const char* help)
{
    // Starts past the program name; the first match wins, so "--version --help" prints only the
    // version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            PrintVersion(name);
            return 0;
        }
    }
    return std::nullopt;
}
