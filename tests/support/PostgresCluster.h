#pragma once

// A throw-away PostgreSQL cluster for tests and benchmarks: initdb in a temporary folder, a
// postmaster on a free loopback port with its socket in that folder, trust authentication for
// one superuser, no fsync. When this process runs as root, the cluster's programs run as
// `nobody` (PostgreSQL refuses root). Stopped and removed when the object goes.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // The folder of Debian's initdb and pg_ctl (the newest version installed); empty when
    // PostgreSQL is not installed.
    static QString Tools();

    // False, with the reason in Error(), when the cluster did not come up. After Stop it starts
    // again on the same port with the same data.
    bool Start();
    // A fast stop (connections are cut; what was committed stays).
    void Stop();
    QString Error() const { return m_error; }
    int Port() const { return m_port; }

    // A new, empty database; its connection URI (postgresql://USER@127.0.0.1:PORT/NAME), or
    // empty with the reason in Error().
    QString NewDatabase();
    // Runs SQL through psql on the database of `uri`; the rows, unaligned, or a null string
    // with the reason in Error().
    QString Query(const QString& uri, const QString& sql);

private:
    // Runs one of the cluster's programs (as `nobody` under root); false with Error() set.
    bool Run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    bool Launch();

    QTemporaryDir m_dir;
    QString m_tools;
    int m_port = 0;
    bool m_created = false;
    bool m_running = false;
    int m_databases = 0;
    QString m_error;
};

// The store that a server test runs against: a fresh SQLite file, or a fresh database of one
// cluster that this process starts at its first use and keeps until it ends.
class TestStore
{
public:
    enum class Kind
    {
        SQLite,
        PostgreSQL
    };

    // The --db value of a new, empty store; for SQLite a file in `folder`. Empty, with the reason
    // in `error`, when it cannot be had (for PostgreSQL: not installed, or the cluster failed).
    static QString NewDb(Kind kind, const QString& folder, QString* error);
    // The shared cluster (started by NewDb); null before.
    static PostgresCluster* Cluster();
    // Stops and removes the shared cluster, while the application object is still there.
    static void StopCluster();
    static QString Name(Kind kind);
};
