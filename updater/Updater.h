#pragma once

#include <QStringList>

#include <optional>

class Desktop;

// The stand-in updater. Started by the program with one parameter text, "update locator,web site
// address,program file name", it tells the user that a newer version is available and offers to
// open the web site, where the new version is to be fetched. It downloads nothing and runs nothing
// it receives. `arguments` are the command-line arguments after the program name.
int RunUpdater(const QStringList& arguments, Desktop& desktop);

struct UpdaterParameter
{
    QString updateLocator;
    QString webSiteAddress;
    QString programFileName;
};
// The three parts: up to the first ",", between it and the last ",", after the last ",".
// Nothing when the text has fewer than two ",".
std::optional<UpdaterParameter> ParseUpdaterParameter(const QString& text);
