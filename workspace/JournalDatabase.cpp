#include "workspace/JournalDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// How long a write waits for another process that holds the file (a second copy of the program
// under another name with the same data folder) before the journal gives up.
constexpr int kBusyTimeoutMs = 2000;

// 2: a search page is one record, ticks changed since as records of their own. 3: numbers are
// kept as their values. 4: a member batch may be kept as its reply (`reply` 1); the batches of a
// file of format 3 are read as they are.
constexpr int kFormatVersion = 4;
constexpr int kRowsOnlyVersion = 3;

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    saved INTEGER NOT NULL DEFAULT 0,
    group_rows INTEGER NOT NULL DEFAULT 1,
    group_count_text TEXT NOT NULL DEFAULT '',
    blank_tick TEXT NOT NULL DEFAULT '',
    fill_rows INTEGER NOT NULL DEFAULT 0,
    member_rows INTEGER NOT NULL DEFAULT 1,
    keywords TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    sub_category TEXT NOT NULL DEFAULT '',
    searched INTEGER NOT NULL DEFAULT 0,
    extracted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS group_pages(
    account INTEGER NOT NULL,
    first_row INTEGER NOT NULL,
    row_count INTEGER NOT NULL,
    cells BLOB NOT NULL,
    PRIMARY KEY(account, first_row));
CREATE TABLE IF NOT EXISTS group_ticks(
    account INTEGER NOT NULL,
    row INTEGER NOT NULL,
    tick TEXT NOT NULL,
    PRIMARY KEY(account, row)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS member_batches(
    account INTEGER NOT NULL,
    first_row INTEGER NOT NULL,
    row_count INTEGER NOT NULL,
    cells BLOB NOT NULL,
    reply INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(account, first_row));
)";
// `cells` of a member batch: its rows as JournalRows::Append writes them, or where `reply` is 1
// the reply they were read from, as JournalRows::ReplyPacker packs it.
const char kAddReplyColumn[] = "ALTER TABLE member_batches ADD COLUMN reply INTEGER NOT NULL DEFAULT 0";

} // namespace

bool JournalDatabase::IsDamage(int code)
{
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

QString JournalDatabase::Reason(int code, const QString& detail)
{
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘空间不足");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return QStringLiteral("文件夹或文件不可写");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("文件已损坏");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件正被另一个程序使用");
    default:
        return detail;
    }
}

void JournalDatabase::Open()
{
    const QByteArray file = QFile::encodeName(m_path);
    // The file holds QQ numbers: only its owner reads it. SQLite gives its -wal and -shm files
    // the mode of the database file.
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw JournalError(errno == ENOSPC ? SQLITE_FULL : SQLITE_CANTOPEN, "cannot create the file");
    struct stat status
    {
    };
    if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    Check(sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr));
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    const int version = IntegerOf("PRAGMA user_version");
    if (version != 0 && version != kRowsOnlyVersion && version != kFormatVersion)
        throw JournalError(SQLITE_NOTADB, "a journal of another format");
    Exec("PRAGMA journal_mode=WAL");
    // A commit survives the program's crash without waiting for the disk; a power cut may lose
    // the last moments, never the file.
    Exec("PRAGMA synchronous=NORMAL");
    // Rows deleted are overwritten in the file (Debian builds SQLite so; others do not): QQ numbers
    // the user threw away do not stay behind in free pages.
    Exec("PRAGMA secure_delete=ON");
    // The log's file is cut back to this after a checkpoint has emptied it.
    Exec("PRAGMA journal_size_limit=16777216");
    // Our own hook takes the place of SQLite's automatic checkpoint, which would copy the log
    // into the file, fsync included, inside the commit of whichever batch passed the mark.
    sqlite3_wal_hook(m_db, &JournalDatabase::LogCommitted, this);
    Exec("BEGIN IMMEDIATE");
    try {
        Exec(kSchema);
        if (version == kRowsOnlyVersion)
            Exec(kAddReplyColumn);
        if (version != kFormatVersion)
            Exec(("PRAGMA user_version=" + std::to_string(kFormatVersion)).c_str());
        Run("INSERT OR IGNORE INTO accounts(name) VALUES(?1)",
            [&](sqlite3_stmt* s) { BindText(s, 1, m_accountName); });
        sqlite3_stmt* select = Prepare("SELECT id FROM accounts WHERE name=?1");
        BindText(select, 1, m_accountName);
        if (Step(select) != SQLITE_ROW)
            throw JournalError(SQLITE_CORRUPT, "no account row");
        m_account = sqlite3_column_int64(select, 0);
        Reset(select);
        Exec("COMMIT");
    } catch (const JournalError&) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

int JournalDatabase::LogCommitted(void* self, sqlite3*, const char*, int pages)
{
    static_cast<JournalDatabase*>(self)->m_logPages.store(pages, std::memory_order_relaxed);
    return SQLITE_OK;
}

bool JournalDatabase::CheckpointHere()
{
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) == SQLITE_OK;
}

JournalCheckpointer::~JournalCheckpointer()
{
    if (m_db)
        sqlite3_close(m_db);
}

bool JournalCheckpointer::Run()
{
    if (!m_db) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // A new connection learns that the file keeps a log only when it first reads it; until
        // then a checkpoint on it copies nothing and still says it succeeded.
        if (sqlite3_exec(db, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return false;
        }
        m_db = db;
    }
    int logFrames = -1;
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, nullptr) ==
               SQLITE_OK &&
           logFrames >= 0;
}

void JournalDatabase::Close()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

void JournalDatabase::Exec(const char* sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(code);
        sqlite3_free(message);
        throw JournalError(code, text.c_str());
    }
}

sqlite3_stmt* JournalDatabase::Prepare(const char* sql)
{
    const auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    m_statements.emplace(sql, statement);
    return statement;
}

int JournalDatabase::Step(sqlite3_stmt* statement)
{
    const int code = sqlite3_step(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        sqlite3_reset(statement);
        Check(code);
    }
    return code;
}

void JournalDatabase::Reset(sqlite3_stmt* statement)
{
    sqlite3_reset(statement);
}

void JournalDatabase::BindText(sqlite3_stmt* statement, int index, const QString& text)
{
    Check(sqlite3_bind_text16(statement, index, text.utf16(), static_cast<int>(text.size() * 2),
                              SQLITE_TRANSIENT));
}

void JournalDatabase::BindBlob(sqlite3_stmt* statement, int index, const QByteArray& bytes)
{
    Check(sqlite3_bind_blob64(statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                              SQLITE_STATIC));
}

QString JournalDatabase::TextOf(sqlite3_stmt* statement, int column)
{
    const void* text = sqlite3_column_text16(statement, column);
    const int bytes = sqlite3_column_bytes16(statement, column);
    return text ? QString(static_cast<const QChar*>(text), bytes / 2) : QString();
}

QByteArrayView JournalDatabase::BlobOf(sqlite3_stmt* statement, int column)
{
    const void* blob = sqlite3_column_blob(statement, column);
    const int bytes = sqlite3_column_bytes(statement, column);
    return blob ? QByteArrayView(static_cast<const char*>(blob), bytes) : QByteArrayView();
}

qint64 JournalDatabase::IntOf(sqlite3_stmt* statement, int column)
{
    return sqlite3_column_int64(statement, column);
}

int JournalDatabase::IntegerOf(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr));
    const int code = sqlite3_step(statement);
    const int value = code == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE)
        Check(code);
    return value;
}

void JournalDatabase::Check(int code)
{
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
        return;
    throw JournalError(code, m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code));
}
