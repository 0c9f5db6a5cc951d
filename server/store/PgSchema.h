#pragma once

#include "server/DemoData.h"
#include "server/store/Store.h"

#include <QString>

#include <functional>

class CategoryTable;
class PgConnection;

// The schema version this server writes and reads. A database of a newer version is refused:
// its tables may mean what this server does not know.
constexpr int kPgSchemaVersion = 1;

// Under an advisory lock, so that servers starting together take turns: creates the schema of
// an empty database, refuses one of a newer version, and fills a database without data with
// the demo accounts (through `putAccount`, on `connection`) and groups in one transaction.
// Tables added to version 1 since it was first written are created where they are missing.
// Gives the data set's seed. Throws PgError.
quint64 PrepareDatabase(PgConnection& connection, const CategoryTable& categories, const DemoOptions& options,
                        const std::function<void()>& putAccounts);

// Every group in the order stored, read a slice at a time.
void LoadGroups(PgConnection& connection, const std::function<void(const StoredGroup&)>& add);
