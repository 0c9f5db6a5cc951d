#pragma once

#include "server/store/Store.h"

#include <QString>

#include <memory>

// The store at `location`: a PostgreSQL connection URI (postgresql:// or postgres://), served
// through up to `connections` connections, or else a data file's path (made with its folder if
// missing).
std::unique_ptr<Store> OpenStore(const QString& location, int connections = 1);
