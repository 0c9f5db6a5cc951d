#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <optional>

// The ten fields of the start-up reply, process-wide, filled once.
struct TStartupInfo
{
    std::array<QString, 10> fields;
    // How many fields the reply held (up to ten).
    int count = 0;

    const QString& title() const { return fields[0]; }
    const QString& subtitle() const { return fields[1]; }
    const QString& news() const { return fields[2]; }
    const QString& webSiteAddress() const { return fields[3]; }
    const QString& videoHelpAddress() const { return fields[4]; }
    const QString& updateLocator() const { return fields[6]; }
};

// The process-wide record. Stored on the UI thread only (the start-up worker hands its copy over
// in its first report step), so a reader on the UI thread never sees it half written.
extern TStartupInfo StartupInfo;

// The record a reply fills, or nothing when the reply holds no "*" (the service was not reached).
// Fields beyond the tenth are ignored; missing ones stay empty.
std::optional<TStartupInfo> ParseStartupReply(const QString& reply);

// Both window captions: title, " - ", subtitle.
QString StartupCaption(const TStartupInfo& info);
// An update is offered when the title does not name this version, in any letter case.
bool UpdateOffered(const TStartupInfo& info);
// Whether the reply is one an update can be offered on: it reaches the update locator, and that
// is an http or https address. Garbage that happens to hold a "*" names no version, so it would
// otherwise become an update offer, a news window of garbage and an updater started on it.
bool UpdateUsable(const TStartupInfo& info);
// The record the start-up goes on with: the reply's, unless it would offer an update it cannot
// carry (then nothing, as for a reply without a "*").
std::optional<TStartupInfo> UsableStartupReply(const QString& reply);
// The news window is shown unless the news is exactly "-".
bool NewsOffered(const TStartupInfo& info);
// The updater's one parameter: update locator, web site address and the fixed program name.
QString UpdaterParameter(const TStartupInfo& info);
// The news window's text: a line break and seven spaces before the news.
QString NewsText(const QString& news);
// The news window's date label: "2011-03-09 14:05:33".
QString NewsDateText(const QDateTime& moment);
