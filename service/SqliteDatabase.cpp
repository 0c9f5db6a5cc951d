#include "service/SqliteDatabase.h"

#include <sched.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// A writer holds the file's write lock for a few tens of microseconds, so a thread that finds it
// taken yields a few times and then naps briefly; the library's own handler would sleep a whole
// millisecond at once. After the setup's wait the request fails instead of waiting on.
constexpr int kBusyYields = 16;
constexpr int kBusyNapMicroseconds = 100;

int WaitForLock(void* attempts, int attempt)
{
    if (attempt >= *static_cast<const int*>(attempts))
        return 0;
    if (attempt < kBusyYields)
        sched_yield();
    else
        usleep(kBusyNapMicroseconds);
    return 1;
}

// SQLite's message, and where a file could not be opened, read or written, the system's
// reason: "unable to open database file" alone does not tell a missing folder from a
// directory in the file's place or a file that is not ours.
std::string Reason(sqlite3* db)
{
    if (!db)
        return "out of memory";
    std::string message = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db);
    const int error = sqlite3_system_errno(db);
    if (error != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_READONLY ||
                       code == SQLITE_PERM || code == SQLITE_FULL))
        message += " (" + std::generic_category().message(error) + ")";
    return message;
}

[[noreturn]] void Fail(sqlite3* db, const char* what)
{
    if (!db)
        throw DatabaseError(std::string(what) + ": out of memory", SQLITE_NOMEM);
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db), sqlite3_errcode(db) & 0xFF);
}

} // namespace

Statement::Statement(sqlite3* db, const char* sql) : m_db(db)
{
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr) != SQLITE_OK)
        Fail(db, "prepare");
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement& Statement::Bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        Fail(m_db, "bind");
    return *this;
}

Statement& Statement::Bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text(m_stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(m_db, "bind");
    return *this;
}

Statement& Statement::Bind(int index, const QByteArray& blob)
{
    if (sqlite3_bind_blob(m_stmt, index, blob.constData(), static_cast<int>(blob.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        Fail(m_db, "bind");
    return *this;
}

Statement& Statement::BindUncopied(int index, QByteArrayView blob)
{
    if (sqlite3_bind_blob64(m_stmt, index, blob.data(), static_cast<sqlite3_uint64>(blob.size()),
                            SQLITE_STATIC) != SQLITE_OK)
        Fail(m_db, "bind");
    return *this;
}

bool Statement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail(m_db, "step");
}

void Statement::Reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

qint64 Statement::Int(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

QString Statement::Text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::Blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

Database::Database(const QString& path, const DatabaseSetup& setup)
    : m_path(path), m_lockAttempts(kBusyYields + setup.lockWaitMs * 1000 / kBusyNapMicroseconds)
{
    const QByteArray file = path.toUtf8();
    // Whatever fails here fails before anything was read or written: the message names the
    // file and the system's reason, the first thing someone who set it up needs.
    const auto fail = [this, &file](int code) {
        const std::string message = Reason(m_db);
        sqlite3_close(m_db);
        throw DatabaseError("open " + file.toStdString() + ": " + message, code & 0xFF);
    };
    const int opened = sqlite3_open_v2(
        file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK)
        fail(opened);
    sqlite3_busy_handler(m_db, WaitForLock, &m_lockAttempts);
    // The setup's pragmas; switching to WAL opens the log beside the file.
    try {
        for (const std::string& pragma : setup.pragmas)
            Exec(pragma.c_str());
    } catch (const DatabaseError& error) {
        fail(error.Code());
    }
}

Database::~Database()
{
    sqlite3_close(m_db);
}

void Database::Exec(const char* sql)
{
    char* error = nullptr;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        throw DatabaseError(message, code & 0xFF);
    }
}

int Database::Changes() const
{
    return sqlite3_changes(m_db);
}

Transaction::Transaction(Database& db) : m_db(db)
{
    m_db.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!m_done) {
        try {
            m_db.Exec("ROLLBACK");
        } catch (const DatabaseError&) {
        }
    }
}

void Transaction::Commit()
{
    m_db.Exec("COMMIT");
    m_done = true;
}
