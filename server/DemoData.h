#pragma once

#include <QtGlobal>

class AccountStore;
class CategoryTable;
class Database;

// The data set that a new data file is filled with.
struct DemoOptions
{
    int groups = 20000;
    quint64 seed = 20110309;
};

// Creates the tables if missing. Gives the data set's seed (from which members and online marks
// are derived), filling a new file with demo groups and the demo accounts first.
quint64 PrepareData(Database& db, AccountStore& accounts, const CategoryTable& categories,
                    const DemoOptions& options);
