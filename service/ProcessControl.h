#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// Processes of the current user whose program file is named `fileName`: the last component of
// the program's path, or the whole path, equals it with ASCII letters compared in upper case.
// Processes of other users are never listed.
std::vector<pid_t> FindProcessesByName(const QString& fileName);

// Ends every process that FindProcessesByName lists: the others with SIGTERM, this process last
// and at once, with exit code 0 and none of its shutdown steps (the call then does not return).
// Whether the last termination attempted succeeded.
bool TerminateProcessesByName(const QString& fileName);
