/*
 * Turns the service's startup reply into a TStartupInfo and derives captions, offers and texts
 * from it.
 */
#include "service/StartupInfo.h"

#include "service/ServiceProtocol.h"

TStartupInfo StartupInfo;

std::optional<TStartupInfo> ParseStartupReply(const QString& reply)
{
    if (!reply.contains(u'*'))
        return std::nullopt;
    const QStringList parts = SplitReplyFields(reply, u'*');
    TStartupInfo info;
    // Extra parts are ignored and missing ones keep their defaults. The split drops empty parts,
    // so a**b fills fields 0 and 1.
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(info.fields.size()); ++i)
        info.fields[static_cast<size_t>(i)] = parts[i];
    return info;
}

QString StartupCaption(const TStartupInfo& info)
{
    return info.title() + QStringLiteral(" - ") + info.subtitle();
}

bool UpdateOffered(const TStartupInfo& info)
{
    // A title with "v2.0" offers no update; one with only "V2.1" does, and so does an empty title.
    return !info.title().contains(QStringLiteral("V2.0"), Qt::CaseInsensitive);
}

bool NewsOffered(const TStartupInfo& info)
{
    return info.news() != u"-";
}

QString UpdaterParameter(const TStartupInfo& info)
{
    return info.updateLocator() + u',' + info.webSiteAddress() + QStringLiteral(",Mirrowby.exe");
}

QString NewsText(const QString& news)
{
    return QStringLiteral("\n       ") + news;
}

QString NewsDateText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
