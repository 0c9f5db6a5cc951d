#include "server/store/StoreLocation.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

bool IsDatabaseUri(const QString& location)
{
    return location.startsWith(u"postgresql://") || location.startsWith(u"postgres://");
}

QString PrintableLocation(const QString& location)
{
    if (!IsDatabaseUri(location))
        return QDir::toNativeSeparators(location);
    QUrl url(location);
    if (!url.password().isEmpty())
        url.setPassword(QStringLiteral("xxx"));
    // libpq also takes a password as a query parameter.
    QUrlQuery query(url);
    if (query.hasQueryItem(QStringLiteral("password"))) {
        query.removeAllQueryItems(QStringLiteral("password"));
        query.addQueryItem(QStringLiteral("password"), QStringLiteral("xxx"));
        url.setQuery(query);
    }
    return url.toString();
}
