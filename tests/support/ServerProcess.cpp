#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <mutex>

namespace {

constexpr int kStartTimeoutMs = 120'000; // a sanitizer build fills a new data file slowly
constexpr int kStopTimeoutMs = 30'000;

// Tokens of the servers this process runs, by port: clients made from a port alone find them.
std::mutex g_tokensMutex;
QHash<int, QByteArray> g_tokens;

void AddToken(int port, const QByteArray& token)
{
    std::lock_guard lock(g_tokensMutex);
    g_tokens.insert(port, token);
}

// Only if it is still ours: another server may have the port by now.
void RemoveToken(int port, const QByteArray& token)
{
    std::lock_guard lock(g_tokensMutex);
    // value() gives an empty array for a port that is not in the table, which an empty token would
    // equal, so that case is ruled out first.
    if (!token.isEmpty() && g_tokens.value(port) == token)
        g_tokens.remove(port);
}

} // namespace

QByteArray ServerProcess::ControlTokenFor(int port)
{
    std::lock_guard lock(g_tokensMutex);
    return g_tokens.value(port);
}

ServerProcess::ServerProcess(QString binDir, QString dataFile, QString logFile)
    : m_binDir(std::move(binDir)), m_dataFile(std::move(dataFile)), m_logFile(std::move(logFile))
{}

ServerProcess::~ServerProcess()
{
    RemoveToken(m_port, m_controlToken);
    if (IsRunning()) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

bool ServerProcess::Start(const QStringList& extra)
{
    // A failed Launch skips the wait, so the reason it left in m_error is kept.
    return Launch(extra) && WaitReady();
}

bool ServerProcess::Launch(const QStringList& extra)
{
    // The old port and token identify the table entry, so this must come before they are cleared.
    RemoveToken(m_port, m_controlToken);
    m_port = 0;
    m_controlToken.clear();
    m_process.setStandardErrorFile(m_logFile, QIODevice::Append);
    // Port 0 lets the system pick a free port; WaitReady reads the real one from the ready line.
    m_process.start(m_binDir + QStringLiteral("/dovetrail-server"),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                m_dataFile, QStringLiteral("--control")} +
                        extra);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    // Null input leaves the channel open, while an empty but non-null array writes nothing and
    // still closes it, so the server reads end of file.
    if (!m_input.isNull()) {
        m_process.write(m_input);
        m_process.closeWriteChannel();
    }
    return true;
}

bool ServerProcess::WaitReady()
{
    static const QRegularExpression ready(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    static const QRegularExpression token(QStringLiteral("control token: ([0-9a-f]+)"));
    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && IsRunning()) {
        // Buffered lines are taken before waiting, because waitForReadyRead reports only new data.
        // When it gives up, the loop condition is tested again.
        if (!m_process.canReadLine() &&
            !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            continue;
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine());
            const QRegularExpressionMatch tokenMatch = token.match(line);
            // Kept until the ready line, which ends the loop: a token printed after that line
            // would not be picked up.
            if (tokenMatch.hasMatch())
                m_controlToken = tokenMatch.captured(1).toLatin1();
            const QRegularExpressionMatch match = ready.match(line);
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                AddToken(m_port, m_controlToken);
                return true;
            }
        }
    }
    m_error = QStringLiteral("no ready line; exit code %1, see %2").arg(m_process.exitCode()).arg(m_logFile);
    return false;
}

void ServerProcess::BeginStop()
{
    if (IsRunning())
        m_process.terminate();
}

int ServerProcess::Stop()
{
    if (!IsRunning())
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // A server that ignores SIGTERM for 30 seconds is killed and counts as -1.
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ServerProcess::Kill()
{
    if (!IsRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(kStopTimeoutMs);
}

qint64 ServerProcess::ResidentKiB() const
{
    return StatusField("VmRSS:");
}

qint64 ServerProcess::PeakResidentKiB() const
{
    return StatusField("VmHWM:");
}

qint64 ServerProcess::StatusField(const char* name) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!IsRunning() || !status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:    5120 kB" loses its name and blanks, is split at the space, and gives 5120.
        if (line.startsWith(name))
            return line.mid(static_cast<qsizetype>(qstrlen(name))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QString ServerProcess::Origin() const
{
    // Until WaitReady has succeeded the port is 0, and so is the one in this address.
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QString ServerProcess::BaseUrl() const
{
    return Origin() + QStringLiteral("dovetrail/");
}
