#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const std::string& what, int code = SQLITE_ERROR)
        : std::runtime_error(what), m_code(code)
    {}
    // SQLite's primary result code for the failure (SQLITE_FULL, SQLITE_CORRUPT, ...); SQLITE_ERROR
    // for a failure that did not come from SQLite.
    int Code() const { return m_code; }

private:
    int m_code;
};

// How a connection to a file is set up, chosen by the file's owner: the pragmas it runs when it
// opens, in order (fixed SQL of the program: the file's log, its durability, its space), and how
// long a request waits for a lock that another connection or process holds before it fails.
struct DatabaseSetup
{
    std::vector<std::string> pragmas;
    int lockWaitMs = 5000;
};

// One prepared statement. Every value from outside goes in through Bind, never into the SQL text.
// A statement that is kept for reuse must be Reset after each use: one left part-way through a
// read holds that read's snapshot, and later reads on its connection would see old data.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, qint64 value);
    Statement& Bind(int index, const QString& text);
    Statement& Bind(int index, const QByteArray& blob);
    // Binds `blob` without a copy: its bytes must stay as they are until the statement is reset.
    // For large blobs written at once, which a copy would allocate and free again each time.
    Statement& BindUncopied(int index, QByteArrayView blob);
    // True while a row is available; false when done.
    bool Step();
    // Makes the statement ready for new bindings.
    void Reset();

    qint64 Int(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One connection to an SQLite file, for one thread at a time: threads that work at once each open
// their own, so that in WAL mode readers never wait for a writer or for each other.
class Database
{
public:
    // Opens or makes the file and runs the setup's pragmas; throws DatabaseError.
    Database(const QString& path, const DatabaseSetup& setup);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Fixed SQL of the program only; never text that came from a request.
    void Exec(const char* sql);
    sqlite3* Handle() const { return m_db; }
    int Changes() const;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    int m_lockAttempts = 0; // the busy handler's
    sqlite3* m_db = nullptr;
};

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& m_db;
    bool m_done = false;
};
