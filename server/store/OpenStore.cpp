#include "server/store/OpenStore.h"

#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/StoreLocation.h"

std::unique_ptr<Store> OpenStore(const QString& location, int connections)
{
    if (IsDatabaseUri(location))
        return std::make_unique<PostgresStore>(location, connections);
    return std::make_unique<SqliteStore>(location);
}
