#pragma once

#include "server/store/Store.h"

#include <QList>
#include <QString>

#include <functional>

class CategoryTable;

// The data set that a new store is filled with.
struct DemoOptions
{
    int groups = 20000;
    quint64 seed = 20110309;
};

struct DemoAccount
{
    QString name;
    QString password; // as typed; stores keep its digest
    AccountLimits limits;
};

// The accounts of a new store: "demo" with large balances, "trial" with small ones.
QList<DemoAccount> DemoAccounts();
// Calls `add` for each of the demo groups, the same ones for the same seed.
void MakeDemoGroups(const CategoryTable& categories, const DemoOptions& options,
                    const std::function<void(const StoredGroup&)>& add);
