#pragma once

#include "service/HttpClient.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

// The online status check: every number of a list asked of the presence service, ten requests in
// flight at a time, the online ones reported as their replies arrive.

inline constexpr int kOnlineCheckWorkers = 10;
// A list shorter than this is refused.
inline constexpr qsizetype kOnlineCheckMinimumLines = 10;

// The answer to a presence request is one character. A request may take this long in all, so a
// service that answers a byte at a time cannot hold a worker for minutes...
inline constexpr qint64 kPresenceTimeLimitMs = 5000;
// ...nor send more than this: ten workers at the general reply limit could take a gigabyte.
inline constexpr qint64 kMaxPresenceReplyBytes = 4 * 1024;
// The limits of a presence request: the two above, and an HTTP error status is a failed check.
HttpLimits PresenceHttpLimits();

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
// A presence answer is a character or a short word. A reply longer than this is not one: a page
// of markup, an error text, garbage.
inline constexpr qsizetype kMaxPresenceAnswerChars = 16;
// Whether `reply` is an answer at all: 1 to kMaxPresenceAnswerChars printable ASCII characters,
// blanks and line breaks. Anything else (empty, garbage bytes, text in a charset the reply did
// not declare) tells nothing about the number, which stays unchecked rather than offline.
bool IsPresenceAnswer(const QString& reply);

// What a presence request found out about a number.
enum class Presence
{
    Online,
    NotOnline,
    // The request failed (no reply, an error status, too slow or too long) or its reply is no
    // presence answer: nothing is known.
    Unknown,
};

// What a running slice tells its owner. Each call is one step; the slice waits until it returns.
class OnlineCheckReport
{
public:
    virtual ~OnlineCheckReport() = default;
    // A request of the slice has finished about `line` and the shared processed count includes it.
    virtual void Checked(const QString& line, Presence presence) = 0;
};

// Checks the lines of `slice` one after another. Adds 1 to `processed` after each request, then
// reports it.
void RunOnlineCheckSlice(HttpClient& http, const QString& urlPrefix, const QStringList& lines,
                         OnlineSlice slice, std::atomic<qint64>& processed, OnlineCheckReport& report);

QString TooFewNumbersText();
// The window's labels.
QString PendingNumbersText(qint64 count);
QString OnlineNumbersText(qint64 count);
// Empty when every request was answered.
QString UncheckedNumbersText(qint64 count);
