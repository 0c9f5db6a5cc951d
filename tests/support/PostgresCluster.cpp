#include "tests/support/PostgresCluster.h"

#include "tests/support/Unprivileged.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <memory>
#include <mutex>

namespace {

const QString kUser = QStringLiteral("dovetrail");
// initdb and a start take a few seconds; a sanitizer build or a busy machine more.
constexpr int kProgramTimeoutMs = 120'000;
// Each of the cluster's own tries at a port that another process took meanwhile.
constexpr int kStartTries = 3;

} // namespace

PostgresCluster::PostgresCluster() : m_dir(UnprivilegedFolderTemplate(QStringLiteral("pg"))), m_tools(Tools())
{}

PostgresCluster::~PostgresCluster()
{
    Stop();
}

QString PostgresCluster::Tools()
{
    QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Numeric order puts 16 after 9, where plain text order would not. The walk from the end then
    // returns the newest version that has both initdb and pg_ctl.
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(versions.begin(), versions.end(), numeric);
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

bool PostgresCluster::Run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGPASSWORD", "PGSERVICE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    const QString path = m_tools + u'/' + program;
    StartUnprivileged(process, path, arguments);
    const bool finished = process.waitForFinished(kProgramTimeoutMs);
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (!finished)
            process.kill();
        m_error = QStringLiteral("%1 failed: %2").arg(program, text.trimmed().right(2000));
        return false;
    }
    return true;
}

bool PostgresCluster::Start()
{
    if (m_running)
        return true;
    if (m_created)
        return Launch();
    if (m_tools.isEmpty()) {
        m_error =
            QStringLiteral("PostgreSQL is not installed (no initdb and pg_ctl under /usr/lib/postgresql)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    if (!HandToUnprivileged(m_dir.path())) {
        m_error = QStringLiteral("cannot hand %1 to nobody").arg(m_dir.path());
        return false;
    }
    if (!Run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"), kUser,
              QStringLiteral("--auth=trust"), QStringLiteral("--no-locale"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--no-sync")}))
        return false;
    m_created = true;
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        m_port = FreeLoopbackPort();
        if (Launch())
            return true;
    }
    return false;
}

bool PostgresCluster::Launch()
{
    // Durability is not under test here (the server's process is what tests kill), so the
    // cluster skips fsync. Connections: several servers with their pools, and psql.
    const QString options =
        QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k '%2' -c fsync=off -c full_page_writes=off"
                       " -c max_connections=200 -c shared_buffers=32MB")
            .arg(m_port)
            .arg(m_dir.path());
    // With -w, pg_ctl returns once the server is ready or the start has failed, so callers can
    // connect straight after a true result.
    if (!Run(QStringLiteral("pg_ctl"),
             {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-D"),
              m_dir.filePath(QStringLiteral("data")), QStringLiteral("-l"),
              m_dir.filePath(QStringLiteral("log")), QStringLiteral("-o"), options})) {
        // The server writes its own reasons, such as a port in use, to this log and not to
        // pg_ctl's output, so its end is added to the error.
        QFile log(m_dir.filePath(QStringLiteral("log")));
        if (log.open(QIODevice::ReadOnly))
            m_error += QStringLiteral("\n") + QString::fromLocal8Bit(log.readAll().right(2000));
        return false;
    }
    m_running = true;
    return true;
}

void PostgresCluster::Stop()
{
    if (!m_running)
        return;
    // Cleared before pg_ctl runs, so a second call, such as the destructor's after an explicit
    // Stop, does nothing.
    m_running = false;
    Run(QStringLiteral("pg_ctl"),
        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("immediate"),
         QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data"))});
}

QString PostgresCluster::NewDatabase()
{
    const QString name = QStringLiteral("test_%1").arg(++m_databases);
    // CREATE DATABASE needs a connection to an existing database, and initdb always makes one
    // named postgres.
    const QString admin = QStringLiteral("postgresql://%1@127.0.0.1:%2/postgres").arg(kUser).arg(m_port);
    if (Query(admin, QStringLiteral("CREATE DATABASE %1").arg(name)).isNull())
        return {};
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(kUser).arg(m_port).arg(name);
}

QString PostgresCluster::Query(const QString& uri, const QString& sql)
{
    QString output;
    // -X ignores the user's psqlrc, and -q, -A and -t leave bare rows without headers or padding.
    // ON_ERROR_STOP turns an SQL error into a failing exit code, which Run reports as a null
    // result here.
    if (!Run(QStringLiteral("psql"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
              QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), uri,
              QStringLiteral("-c"), sql},
             &output))
        return {};
    const QString rows = output.trimmed();
    return rows.isNull() ? QStringLiteral("") : rows; // nothing printed is still a success
}

namespace {

std::mutex g_clusterMutex;
std::unique_ptr<PostgresCluster> g_cluster;
QString g_clusterError;

} // namespace

void TestStore::StopCluster()
{
    std::lock_guard lock(g_clusterMutex);
    // Destroying the cluster stops its server. RunOnEachStore calls this while its
    // QCoreApplication still exists. A remembered start error is not cleared.
    g_cluster.reset();
}

PostgresCluster* TestStore::Cluster()
{
    std::lock_guard lock(g_clusterMutex);
    // Null before the first successful PostgreSQL NewDb and after StopCluster; the pointer stays
    // owned here.
    return g_cluster.get();
}

QString TestStore::Name(Kind kind)
{
    return kind == Kind::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

QString TestStore::NewDb(Kind kind, const QString& folder, QString* error)
{
    if (kind == Kind::SQLite) {
        // One counter serves all folders, so names never repeat within a process: data-1.sqlite,
        // data-2.sqlite and so on.
        static int files = 0;
        return QDir(folder).filePath(QStringLiteral("data-%1.sqlite").arg(++files));
    }
    std::lock_guard lock(g_clusterMutex);
    // A failed start is remembered and not tried again, so later tests get the same error at once
    // instead of waiting through the timeouts anew.
    if (!g_cluster && g_clusterError.isEmpty()) {
        auto cluster = std::make_unique<PostgresCluster>();
        if (cluster->Start())
            g_cluster = std::move(cluster);
        else
            g_clusterError = cluster->Error();
    }
    if (!g_cluster) {
        *error = g_clusterError;
        return {};
    }
    const QString uri = g_cluster->NewDatabase();
    if (uri.isEmpty())
        *error = g_cluster->Error();
    return uri;
}
