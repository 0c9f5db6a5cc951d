#include "server/Store.h"

#include "server/SqliteStore.h"

std::unique_ptr<Store> OpenStore(const QString& location, const GuessPolicy& guesses)
{
    return std::make_unique<SqliteStore>(location, guesses);
}
