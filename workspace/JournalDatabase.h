#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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
    void BindInt(sqlite3_stmt* statement, int index, qint64 value);
    static QString TextOf(sqlite3_stmt* statement, int column);
    static QByteArrayView BlobOf(sqlite3_stmt* statement, int column);
    static qint64 IntOf(sqlite3_stmt* statement, int column);

private:
    int IntegerOf(const char* sql);
    void Check(int code);

    QString m_path;
    QString m_accountName;
    sqlite3* m_db = nullptr;
    qint64 m_account = 0;
    std::map<const char*, sqlite3_stmt*> m_statements;
};
