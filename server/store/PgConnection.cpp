#include "server/store/PgConnection.h"

#include "server/store/StoreLocation.h"

#include <poll.h>

#include <optional>

namespace {

QString Message(const PGconn* conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

int FromHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

PgParams& PgParams::Add(qint64 value)
{
    m_values.push_back(QByteArray::number(value));
    return *this;
}

PgParams& PgParams::Add(const QString& text)
{
    // A NUL cannot travel in a text parameter; names and answers never hold one that matters.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\0', QByteArray());
    m_values.push_back(bytes);
    return *this;
}

PgParams& PgParams::AddBytes(const QByteArray& bytes)
{
    m_values.push_back(QByteArrayLiteral("\\x") + bytes.toHex());
    return *this;
}

std::vector<const char*> PgParams::Values() const
{
    std::vector<const char*> values;
    values.reserve(m_values.size());
    for (const QByteArray& value : m_values)
        values.push_back(value.constData());
    return values;
}

PgResult::~PgResult()
{
    PQclear(m_result);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int PgResult::Rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::Columns() const
{
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::IsNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column) != 0;
}

qint64 PgResult::Int(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result, row, column)).toLongLong();
}

QString PgResult::Text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArray PgResult::Bytes(int row, int column) const
{
    const char* text = PQgetvalue(m_result, row, column);
    const int length = PQgetlength(m_result, row, column);
    QByteArray bytes;
    if (length < 2 || text[0] != '\\' || text[1] != 'x')
        return bytes;
    bytes.reserve((length - 2) / 2);
    for (int i = 2; i + 1 < length; i += 2) {
        const int high = FromHex(text[i]);
        const int low = FromHex(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes.append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

PgConnection::PgConnection(const QString& uri, Timeouts timeouts) : m_timeouts(timeouts)
{
    // Our defaults come before the URI, so that its own settings win over them. Keep-alives
    // and the TCP user timeout notice a database host that went away without a word.
    const QByteArray connect = QByteArray::number(static_cast<qint64>(timeouts.connect.count()));
    const QByteArray dbname = uri.toUtf8();
    const char* const keys[] = {"connect_timeout",  "keepalives_idle",  "keepalives_interval",
                                "keepalives_count", "tcp_user_timeout", "application_name",
                                "client_encoding",  "dbname",           nullptr};
    const char* const values[] = {connect.constData(), "10",   "5", "3", "10000", "dovetrail-server", "UTF8",
                                  dbname.constData(),  nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString reason = Message(m_conn);
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(QStringLiteral("cannot connect to the database %1: %2")
                          .arg(PrintableLocation(uri), reason)
                          .toStdString());
    }
    // A constructor that throws runs no destructor: the connection is closed here.
    try {
        if (PQsetnonblocking(m_conn, 1) != 0)
            Fail("connecting", Message(m_conn));
        // The server ends a statement that runs too long even when we have given up on it.
        const QByteArray set =
            "SET statement_timeout = " + QByteArray::number(static_cast<qint64>(timeouts.statement.count())) +
            "; SET lock_timeout = " + QByteArray::number(static_cast<qint64>(timeouts.statement.count()));
        Exec(set.constData());
    } catch (...) {
        PQfinish(m_conn);
        throw;
    }
}

PgConnection::~PgConnection()
{
    PQfinish(m_conn);
}

bool PgConnection::Broken() const
{
    return m_broken || !m_conn || PQstatus(m_conn) != CONNECTION_OK;
}

void PgConnection::Fail(const char* what, const QString& reason)
{
    m_broken = m_broken || !m_conn || PQstatus(m_conn) != CONNECTION_OK;
    throw PgError(QStringLiteral("database %1: %2").arg(QLatin1StringView(what), reason).toStdString());
}

PgConnection::Clock::time_point PgConnection::Deadline() const
{
    if (m_timeouts.statement.count() == 0)
        return Clock::time_point::max();
    // A little more than the server's own limit, so that its error arrives before we give up.
    return Clock::now() + m_timeouts.statement + std::chrono::seconds(1);
}

void PgConnection::Wait(short events, Clock::time_point deadline, const char* what)
{
    for (;;) {
        int timeout = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                // Whatever it answers later would be read as the answer to the next statement.
                m_broken = true;
                Fail(what, QStringLiteral("no answer in time"));
            }
            timeout = static_cast<int>(left.count());
        }
        pollfd descriptor{PQsocket(m_conn), events, 0};
        const int ready = poll(&descriptor, 1, timeout);
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR) {
            m_broken = true;
            Fail(what, QStringLiteral("poll failed"));
        }
    }
}

void PgConnection::Send(const char* what, Clock::time_point deadline)
{
    for (;;) {
        const int flushed = PQflush(m_conn);
        if (flushed == 0)
            break;
        if (flushed < 0) {
            m_broken = true;
            Fail(what, Message(m_conn));
        }
        Wait(POLLIN | POLLOUT, deadline, what);
        if (!PQconsumeInput(m_conn)) {
            m_broken = true;
            Fail(what, Message(m_conn));
        }
    }
}

PGresult* PgConnection::NextResult(const char* what, Clock::time_point deadline)
{
    while (PQisBusy(m_conn)) {
        Wait(POLLIN, deadline, what);
        if (!PQconsumeInput(m_conn)) {
            m_broken = true;
            Fail(what, Message(m_conn));
        }
    }
    return PQgetResult(m_conn);
}

PgResult PgConnection::Finish(const char* what)
{
    const Clock::time_point deadline = Deadline();
    Send(what, deadline);
    PgResult kept;
    QString error;
    for (;;) {
        PGresult* result = NextResult(what, deadline);
        if (!result)
            break;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            kept = PgResult(result);
            return kept; // the caller goes on with the copy
        }
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        kept = PgResult(result);
    }
    if (!error.isEmpty())
        Fail(what, error);
    return kept;
}

void PgConnection::Prepare(const PgStatement& statement)
{
    if (Broken())
        Fail(statement.name, QStringLiteral("connection lost"));
    if (!m_prepared.count(statement.name)) {
        if (!PQsendPrepare(m_conn, statement.name, statement.sql, 0, nullptr))
            Fail(statement.name, Message(m_conn));
        Finish(statement.name);
        m_prepared.insert(statement.name);
    }
}

PgResult PgConnection::Run(const PgStatement& statement, const PgParams& params)
{
    Prepare(statement);
    const std::vector<const char*> values = params.Values();
    if (!PQsendQueryPrepared(m_conn, statement.name, params.Count(), values.data(), nullptr, nullptr, 0))
        Fail(statement.name, Message(m_conn));
    return Finish(statement.name);
}

PgResult PgConnection::Exec(const char* sql)
{
    if (Broken())
        Fail("statement", QStringLiteral("connection lost"));
    if (!PQsendQuery(m_conn, sql))
        Fail("statement", Message(m_conn));
    return Finish("statement");
}

void PgConnection::FinishPipeline(const char* what, PgResult& rows)
{
    const Clock::time_point deadline = Deadline();
    Send(what, deadline);
    std::optional<QString> error;
    for (;;) {
        PGresult* result = NextResult(what, deadline);
        if (!result) {
            // Between the answers of two statements; a connection that failed gives nothing more.
            if (PQstatus(m_conn) != CONNECTION_OK) {
                m_broken = true;
                Fail(what, Message(m_conn));
            }
            continue;
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (status == PGRES_TUPLES_OK)
            rows = PgResult(result);
        else if (status == PGRES_COMMAND_OK)
            PQclear(result);
        else {
            if (!error) // the first; the statements after it are skipped
                error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            PQclear(result);
        }
    }
    if (!PQexitPipelineMode(m_conn)) {
        m_broken = true;
        Fail(what, Message(m_conn));
    }
    if (error)
        Fail(what, *error);
}

bool PgConnection::RunCommitting(std::initializer_list<PgCall> calls, PgResult& rows)
{
    const char* what = std::data(calls)[calls.size() - 1].statement.name;
    for (const PgCall& call : calls)
        Prepare(call.statement);
    // The statements before a pipeline's sync make one transaction, which the sync commits; the
    // flush request before it has their rows sent first.
    bool sent = PQenterPipelineMode(m_conn) != 0;
    for (const PgCall& call : calls) {
        const std::vector<const char*> values = call.params.Values();
        sent = sent && PQsendQueryPrepared(m_conn, call.statement.name, call.params.Count(), values.data(),
                                           nullptr, nullptr, 0);
    }
    if (!sent || !PQsendFlushRequest(m_conn) || !PQpipelineSync(m_conn)) {
        m_broken = true;
        Fail(what, Message(m_conn));
    }
    try {
        FinishPipeline(what, rows);
        return true;
    } catch (const PgError&) {
        if (Broken() && rows.Columns() > 0)
            return false;
        throw;
    }
}

void PgConnection::BeginCopy(const char* sql)
{
    if (!PQsendQuery(m_conn, sql))
        Fail("copy", Message(m_conn));
    Finish("copy");
}

void PgConnection::PutCopy(const QByteArray& rows)
{
    const Clock::time_point deadline = Deadline();
    // A non-blocking connection takes nothing when its buffer is full and asks to be called again.
    for (;;) {
        const int put = PQputCopyData(m_conn, rows.constData(), static_cast<int>(rows.size()));
        if (put < 0)
            Fail("copy", Message(m_conn));
        if (put == 1)
            break;
        Wait(POLLOUT, deadline, "copy");
    }
}

void PgConnection::EndCopy()
{
    const Clock::time_point deadline = Deadline();
    for (;;) {
        const int ended = PQputCopyEnd(m_conn, nullptr);
        if (ended < 0)
            Fail("copy", Message(m_conn));
        if (ended == 1)
            break;
        Wait(POLLOUT, deadline, "copy");
    }
    Finish("copy");
}
