#include "tests/support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int kStartTimeoutMs = 120'000; // a sanitizer build fills a new data file slowly
constexpr int kStopTimeoutMs = 30'000;

} // namespace

ServerProcess::ServerProcess(QString binDir, QString dataFile, QString logFile)
    : m_binDir(std::move(binDir)), m_dataFile(std::move(dataFile)), m_logFile(std::move(logFile))
{}

ServerProcess::~ServerProcess()
{
    if (IsRunning()) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

bool ServerProcess::Start(const QStringList& extra)
{
    m_port = 0;
    m_process.setStandardErrorFile(m_logFile, QIODevice::Append);
    m_process.start(m_binDir + QStringLiteral("/dovetrail-server"),
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                m_dataFile, QStringLiteral("--control")} +
                        extra);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("listening on http://[^:]+:(\\d+)/"));
    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && IsRunning()) {
        if (!m_process.canReadLine() &&
            !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            continue;
        while (m_process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(m_process.readLine());
            const QRegularExpressionMatch match = ready.match(line);
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
        }
    }
    m_error = QStringLiteral("no ready line; exit code %1, see %2").arg(m_process.exitCode()).arg(m_logFile);
    return false;
}

int ServerProcess::Stop()
{
    if (!IsRunning())
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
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
        if (line.startsWith(name))
            return line.mid(static_cast<qsizetype>(qstrlen(name))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QString ServerProcess::Origin() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

QString ServerProcess::BaseUrl() const
{
    return Origin() + QStringLiteral("dovetrail/");
}
