#pragma once

#include <QStringList>

#include <stdexcept>

// The commands of mirrowby-lists, on the code the tool windows run. Each takes its arguments
// (after the command name) and throws CommandError, or ListFileError, for bad input.

// Bad input: the one-line message says what is wrong.
class CommandError : public std::runtime_error
{
public:
    explicit CommandError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Work done, but not all of it: the one-line message says what is missing (exit status 2).
class CommandIncomplete : public std::runtime_error
{
public:
    explicit CommandIncomplete(const QString& message) : std::runtime_error(message.toStdString()) {}
};

void MergeCommand(const QStringList& arguments);
void SplitCommand(const QStringList& arguments);
void DedupeCommand(const QStringList& arguments);
void OnlineCommand(const QStringList& arguments);
