#pragma once

#include <QString>

// True for a PostgreSQL connection URI (postgresql:// or postgres://).
bool IsDatabaseUri(const QString& location);
// `location` as it may be printed: a URI without its password.
QString PrintableLocation(const QString& location);
