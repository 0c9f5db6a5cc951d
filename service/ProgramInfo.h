#pragma once

#include <optional>

// The version of every program of the project, as the build names it ("2.0").
const char* ProgramVersion();

// The name of the program's desktop entry without ".desktop"; its icon has the same name.
const char* DesktopEntryName();

// Prints "NAME VERSION" and a line break to standard output.
void PrintVersion(const char* name);

// Answers --help (or -h) and --version among the arguments after the program name: prints `help`
// or the version line to standard output and gives the exit status 0; nothing when neither is
// asked for. It needs no application object, so a window program answers without a display.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, const char* name, const char* help);
