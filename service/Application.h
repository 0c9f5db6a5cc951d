#pragma once

#include <QString>

// The program's identity on this machine: its title and the folder it writes its files to.
namespace Application {

// The program file's name up to its first ".", every character after the first in lower case:
// "MIRROWBY.EXE" gives "Mirrowby".
QString TitleFromFileName(const QString& fileName);

// The title of this run; set once at start from the program file, tests may set their own.
QString Title();
void SetTitle(const QString& title);

// The per-user data folder: the category file and the updater files are written here.
// Created when missing; mode 0700, an existing folder is closed up to it.
QString DataFolder();
// Where the category file is written at start and read from.
QString CategoryFilePath();

} // namespace Application
