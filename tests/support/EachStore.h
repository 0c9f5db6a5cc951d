#pragma once

// Server tests that speak to storage run once on each store: one table of cases, two stores.
// The test class takes the store's kind in its constructor and gets its --db value from
// TestStore::NewDb; where PostgreSQL is not installed, its PostgreSQL run says so and skips.

#include "tests/support/PostgresCluster.h"

#include <QCoreApplication>
#include <QTest>

// In initTestCase (or a test): the --db value of a new, empty store of `kind`, or a skip
// (PostgreSQL not installed) or a failure (the cluster did not start).
#define MIRROWBY_NEW_DB(kind, folder, db)                                                                    \
    do {                                                                                                     \
        if ((kind) == TestStore::Kind::PostgreSQL && PostgresCluster::Tools().isEmpty())                     \
            QSKIP("PostgreSQL is not installed (scripts/setup.sh installs it): its run is skipped");         \
        QString storeError_;                                                                                 \
        (db) = TestStore::NewDb((kind), (folder), &storeError_);                                             \
        QVERIFY2(!(db).isEmpty(), qPrintable(storeError_));                                                  \
    } while (false)

template <typename Test> int RunOnEachStore(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (const TestStore::Kind kind : {TestStore::Kind::SQLite, TestStore::Kind::PostgreSQL}) {
        qInfo("=== store: %s", qPrintable(TestStore::Name(kind)));
        Test test(kind);
        failed += QTest::qExec(&test, argc, argv);
    }
    TestStore::StopCluster();
    return failed;
}

#define MIRROWBY_EACH_STORE_MAIN(Test)                                                                       \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        return RunOnEachStore<Test>(argc, argv);                                                             \
    }
