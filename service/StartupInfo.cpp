#include "service/StartupInfo.h"

#include "service/ServiceProtocol.h"

#include <QUrl>

#include <algorithm>

TStartupInfo StartupInfo;

std::optional<TStartupInfo> ParseStartupReply(const QString& reply)
{
    if (!reply.contains(u'*'))
        return std::nullopt;
    const QStringList parts = SplitReplyFields(reply, u'*');
    TStartupInfo info;
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(info.fields.size()); ++i)
        info.fields[static_cast<size_t>(i)] = parts[i];
    info.count = static_cast<int>(std::min<qsizetype>(parts.size(), qsizetype(info.fields.size())));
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

bool UpdateUsable(const TStartupInfo& info)
{
    constexpr int kUpdateLocatorPosition = 7;
    if (info.count < kUpdateLocatorPosition)
        return false;
    const QUrl locator(info.updateLocator(), QUrl::StrictMode);
    const QString scheme = locator.scheme().toLower();
    return locator.isValid() && (scheme == u"http" || scheme == u"https") && !locator.host().isEmpty();
}

std::optional<TStartupInfo> UsableStartupReply(const QString& reply)
{
    std::optional<TStartupInfo> info = ParseStartupReply(reply);
    if (info && UpdateOffered(*info) && !UpdateUsable(*info))
        info.reset();
    return info;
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
