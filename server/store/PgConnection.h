#pragma once

#include "service/SqliteDatabase.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include <libpq-fe.h>

// A database call that failed: the server could not be reached, did not answer in time, or
// refused the statement. The request that made it gets its page's status reply.
class PgError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// A statement of the program, prepared once on each connection under its name.
struct PgStatement
{
    const char* name;
    const char* sql;
};

// The parameters of one statement, sent as text: every value from outside goes in here, never
// into the SQL text.
class PgParams
{
public:
    PgParams& Add(qint64 value);
    PgParams& Add(const QString& text);
    // For a bytea parameter: sent in PostgreSQL's hex form.
    PgParams& AddBytes(const QByteArray& bytes);

    int Count() const { return static_cast<int>(m_values.size()); }
    std::vector<const char*> Values() const;

private:
    std::vector<QByteArray> m_values;
};

// A kept statement with its parameters, for calls that send several at once.
struct PgCall
{
    const PgStatement& statement;
    const PgParams& params;
};

// The rows of one statement, in text form.
class PgResult
{
public:
    explicit PgResult(PGresult* result = nullptr) : m_result(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int Rows() const;
    int Columns() const;
    bool IsNull(int row, int column) const;
    qint64 Int(int row, int column) const;
    QString Text(int row, int column) const;
    // A bytea column (hex output).
    QByteArray Bytes(int row, int column) const;

private:
    PGresult* m_result;
};

// One connection to PostgreSQL, used by one thread at a time. Every call waits at most the
// connection's timeout for its answer (a server that stopped answering does not hold a
// request); after a failure of the connection itself, Broken() says so and the pool opens a
// new one.
class PgConnection
{
public:
    struct Timeouts
    {
        std::chrono::seconds connect{5};
        // A statement's time on the server and the wait for its answer here; 0 = no limit
        // (the start-up work, which may wait for another server's filling).
        std::chrono::milliseconds statement{5000};
    };

    // Throws PgError when it cannot connect.
    PgConnection(const QString& uri, Timeouts timeouts);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs a kept statement, preparing it first on this connection. Throws PgError.
    PgResult Run(const PgStatement& statement, const PgParams& params = {});
    // Fixed SQL of the program only (several statements may be given); no parameters.
    PgResult Exec(const char* sql);
    // Runs kept statements in one transaction of their own, sent at once, and has the database
    // send their rows before it commits, so that those of the last (a transaction id) are here
    // even when the connection fails before the commit's answer. True once committed. False
    // when the rows came and the connection then failed: whether it committed is not known here
    // (the connection is Broken()). PgError when the database refused a statement or the commit,
    // or the connection failed before the rows came.
    bool RunCommitting(std::initializer_list<PgCall> calls, PgResult& rows);
    // COPY ... FROM STDIN: begun with its SQL, then rows in COPY's text form (any number of
    // calls), then ended; the rows count once it has ended.
    void BeginCopy(const char* sql);
    void PutCopy(const QByteArray& rows);
    void EndCopy();

    bool Broken() const;

private:
    using Clock = std::chrono::steady_clock;
    // Waits for the answer to what was sent; throws on a failure or when the deadline passes.
    PgResult Finish(const char* what);
    // Waits until the socket is ready for `events` or the deadline passes.
    void Wait(short events, Clock::time_point deadline, const char* what);
    // Sends what libpq holds of the statements given to it.
    void Send(const char* what, Clock::time_point deadline);
    // The next result of what was sent, once it has come; null between the results of two
    // statements and after the last.
    PGresult* NextResult(const char* what, Clock::time_point deadline);
    // Reads the answers of a pipeline up to its sync; `rows` takes those of its last statement
    // that gave any, as they come.
    void FinishPipeline(const char* what, PgResult& rows);
    void Prepare(const PgStatement& statement);
    [[noreturn]] void Fail(const char* what, const QString& reason);
    Clock::time_point Deadline() const;

    PGconn* m_conn = nullptr;
    Timeouts m_timeouts;
    bool m_broken = false;
    std::unordered_set<std::string> m_prepared;
};
