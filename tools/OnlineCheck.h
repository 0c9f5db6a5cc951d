#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

class HttpClient;

// The online status check: every number of a list asked of the presence service, ten requests in
// flight at a time, the online ones reported as their replies arrive.

inline constexpr int kOnlineCheckWorkers = 10;
// A list shorter than this is refused.
inline constexpr qsizetype kOnlineCheckMinimumLines = 10;

// The lines of the window's input list: its text cut at line breaks, without an empty last line.
QStringList OnlineCheckLines(const QString& text);

// The lines [first, end) that one worker checks.
struct OnlineSlice
{
    qsizetype first = 0;
    qsizetype end = 0;
};
// Every line, spread over `workers` slices in order: the first (lines mod workers) slices take one
// line more than the others.
std::vector<OnlineSlice> OnlineCheckSlices(qsizetype lineCount, int workers = kOnlineCheckWorkers);

// The presence endpoint followed by "getonline?qq=".
QString PresenceUrlPrefix(const QString& endpoint);
// The request for one line: the prefix and the line's text as an escaped typed field, so that a
// line holding "&", "#" or blanks can neither add a parameter nor change the address.
QString PresenceUrl(const QString& urlPrefix, const QString& line);
// Only the reply "1" means online.
bool IsOnlineReply(const QString& reply);

// What a running slice tells its owner. Each call is one step; the slice waits until it returns.
class OnlineCheckReport
{
public:
    virtual ~OnlineCheckReport() = default;
    // A request of the slice has finished and the shared processed count includes it;
    // `onlineNumber` is the line's text when the number is online, else empty.
    virtual void Checked(const QString& onlineNumber) = 0;
};

// Checks the lines of `slice` one after another; a failed request counts as not online. Adds 1 to
// `processed` after each request, then reports it.
void RunOnlineCheckSlice(HttpClient& http, const QString& urlPrefix, const QStringList& lines,
                         OnlineSlice slice, std::atomic<qint64>& processed, OnlineCheckReport& report);

QString TooFewNumbersText();
// The window's labels.
QString PendingNumbersText(qint64 count);
QString OnlineNumbersText(qint64 count);
