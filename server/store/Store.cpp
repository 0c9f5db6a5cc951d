#include "server/store/Store.h"

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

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

std::unique_ptr<Store> OpenStore(const QString& location, int connections)
{
    if (IsDatabaseUri(location))
        return std::make_unique<PostgresStore>(location, connections);
    return std::make_unique<SqliteStore>(location);
}
