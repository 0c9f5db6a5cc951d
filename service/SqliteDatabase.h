#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <stdexcept>

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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

// One connection to the server's SQLite file, in WAL mode, for one thread at a time: threads
// that work at once each open their own, so readers never wait for a writer or for each other.
class Database
{
public:
    explicit Database(const QString& path);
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
