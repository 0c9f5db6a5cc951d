#include "tools/OnlineCheck.h"

#include "service/ServiceProtocol.h"

#include <algorithm>

std::vector<OnlineSlice> OnlineCheckSlices(qsizetype lineCount, int workers)
{
    std::vector<OnlineSlice> slices;
    // With 23 lines and 10 workers, share is 2 and longer is 3: the slices are [0,3), [3,6),
    // [6,9), then seven of two lines up to 23. With 4 lines the last six slices are empty.
    // `workers` must not be 0.
    const qsizetype share = lineCount / workers;
    const qsizetype longer = lineCount % workers;
    qsizetype first = 0;
    for (int k = 0; k < workers; ++k) {
        const qsizetype end = first + share + (k < longer ? 1 : 0);
        slices.push_back({first, end});
        first = end;
    }
    return slices;
}

QStringList OnlineCheckLines(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(u'\n');
    // Only one empty line at the end goes: "1\n\n2\n" gives "1", "" and "2".
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString PresenceUrlPrefix(const QString& endpoint)
{
    return endpoint + QStringLiteral("getonline?qq=");
}

QString PresenceUrl(const QString& urlPrefix, const QString& line)
{
    return urlPrefix + EscapeTypedField(line);
}

HttpLimits PresenceHttpLimits()
{
    return {kMaxPresenceReplyBytes, kPresenceTimeLimitMs, true};
}

bool IsOnlineReply(const QString& reply)
{
    return reply == u"1";
}

bool IsPresenceAnswer(const QString& reply)
{
    if (reply.isEmpty() || reply.size() > kMaxPresenceAnswerChars)
        return false;
    return std::all_of(reply.cbegin(), reply.cend(), [](QChar c) {
        const char16_t unit = c.unicode();
        return (unit >= 0x20 && unit <= 0x7e) || unit == u'\t' || unit == u'\r' || unit == u'\n';
    });
}

void RunOnlineCheckSlice(HttpClient& http, const QString& urlPrefix, const QStringList& lines,
                         OnlineSlice slice, std::atomic<qint64>& processed, OnlineCheckReport& report)
{
    for (qsizetype i = slice.first; i < slice.end; ++i) {
        const QString& line = lines[i];
        Presence presence = Presence::Unknown;
        try {
            const QString reply = HttpGetTextOrThrow(http, PresenceUrl(urlPrefix, line));
            if (IsPresenceAnswer(reply))
                presence = IsOnlineReply(reply) ? Presence::Online : Presence::NotOnline;
        } catch (const TransportError&) {
        }
        ++processed;
        report.Checked(line, presence);
    }
}

QString TooFewNumbersText()
{
    return QStringLiteral("要检测的QQ数量太少，最少不低于10个QQ。");
}

QString PendingNumbersText(qint64 count)
{
    return QStringLiteral("待检测的QQ号码：%1个").arg(count);
}

QString OnlineNumbersText(qint64 count)
{
    return QStringLiteral("已检测出在线QQ：%1个").arg(count);
}

QString UncheckedNumbersText(qint64 count)
{
    return count == 0 ? QString() : QStringLiteral("有%1个QQ号码未能检测").arg(count);
}
