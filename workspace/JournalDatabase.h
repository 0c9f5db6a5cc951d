#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <map>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

// A failed SQLite call: its result code and message.
struct JournalError : std::runtime_error
{
    JournalError(int result, const char* message) : std::runtime_error(message), code(result) {}
    int code;
};

// The results journal's connection to its file and its prepared statements, for one account.
// Not thread-safe: the journal uses it with its lock held. Every failure throws JournalError.
class JournalDatabase
{
public:
    JournalDatabase(QString path, QString account)
        : m_path(std::move(path)), m_accountName(std::move(account))
    {}
    ~JournalDatabase() { Close(); }
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    // Whether a failure's code says the file is not a readable journal.
    static bool IsDamage(int code);
    // The user's words for a failure's code; `detail` for codes without any.
    static QString Reason(int code, const QString& detail);

    const QString& Path() const { return m_path; }
    // Pages in the write-ahead log after the last commit. The log is not copied into the file
    // by the commits themselves: a JournalCheckpointer does that on another thread.
    int LogPages() const { return m_logPages.load(std::memory_order_relaxed); }
    // Copies the log into the file on this connection, for when the checkpointer falls behind;
    // false when it could not (a later one tries again).
    bool CheckpointHere();
    qint64 Account() const { return m_account; }

    // Opens or makes the file (mode 0600, WAL), its tables and the account's row.
    void Open();
    void Close();

    void Exec(const char* sql);
    // A cached statement, reset and unbound; `sql` must be a string literal.
    sqlite3_stmt* Prepare(const char* sql);
    // SQLITE_ROW or SQLITE_DONE.
    int Step(sqlite3_stmt* statement);
    // Runs a statement that returns nothing, with its bindings made by `bind`.
    template <typename Bind> void Run(const char* sql, Bind bind)
    {
        sqlite3_stmt* statement = Prepare(sql);
        bind(statement);
        Step(statement);
        Reset(statement);
    }
    void Reset(sqlite3_stmt* statement);

    void BindText(sqlite3_stmt* statement, int index, const QString& text);
    // `bytes` must outlive the statement's next step.
    void BindBlob(sqlite3_stmt* statement, int index, const QByteArray& bytes);
    static QString TextOf(sqlite3_stmt* statement, int column);
    static QByteArrayView BlobOf(sqlite3_stmt* statement, int column);
    static qint64 IntOf(sqlite3_stmt* statement, int column);

private:
    int IntegerOf(const char* sql);
    void Check(int code);
    static int LogCommitted(void* self, sqlite3* db, const char* name, int pages);

    QString m_path;
    QString m_accountName;
    sqlite3* m_db = nullptr;
    qint64 m_account = 0;
    std::map<const char*, sqlite3_stmt*> m_statements;
    std::atomic<int> m_logPages{0};
};

// A second connection to the journal's file that copies the write-ahead log into the file, with
// its fsync, while the first goes on committing: a worker's commit never waits for it. Used by
// one thread at a time.
class JournalCheckpointer
{
public:
    explicit JournalCheckpointer(QString path) : m_path(std::move(path)) {}
    ~JournalCheckpointer();
    JournalCheckpointer(const JournalCheckpointer&) = delete;
    JournalCheckpointer& operator=(const JournalCheckpointer&) = delete;

    // False when it could not run; a later one tries again.
    bool Run();

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};
