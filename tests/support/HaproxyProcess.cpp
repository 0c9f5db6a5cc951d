#include "tests/support/HaproxyProcess.h"

#include "tests/support/RawConnection.h"
#include "tests/support/Unprivileged.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kStartTimeoutMs = 10'000;

QString StatsSocket(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("stats.sock"));
}

// packaging/haproxy.cfg with this run's port, servers and stats socket.
QString RunConfig(const QString& shipped, int port, const std::vector<int>& serverPorts,
                  const QString& source, const QString& statsSocket)
{
    QStringList lines;
    bool serversWritten = false;
    for (const QString& line : shipped.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("bind "))) {
            lines << QStringLiteral("    bind 127.0.0.1:%1").arg(port);
        } else if (trimmed.startsWith(QStringLiteral("server "))) {
            if (!serversWritten) {
                for (size_t i = 0; i < serverPorts.size(); ++i)
                    lines << QStringLiteral("    server dovetrail%1 127.0.0.1:%2 source %3")
                                 .arg(i + 1)
                                 .arg(serverPorts[i])
                                 .arg(source);
                serversWritten = true;
            }
        } else {
            lines << line;
            if (trimmed == QStringLiteral("global"))
                lines << QStringLiteral("    stats socket %1 mode 600 level admin").arg(statsSocket);
        }
    }
    return lines.join(u'\n');
}

} // namespace

HaproxyProcess::HaproxyProcess() = default;

HaproxyProcess::~HaproxyProcess()
{
    Stop();
}

QString HaproxyProcess::Executable()
{
    return QStandardPaths::findExecutable(QStringLiteral("haproxy"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

bool HaproxyProcess::Start(const std::vector<int>& serverPorts, const QString& source)
{
    QFile shipped(QStringLiteral(MIRROWBY_SOURCE_DIR "/packaging/haproxy.cfg"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1").arg(shipped.fileName());
        return false;
    }
    m_port = FreeLoopbackPort();
    const QString configPath = m_dir.filePath(QStringLiteral("haproxy.cfg"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    config.write(
        RunConfig(QString::fromUtf8(shipped.readAll()), m_port, serverPorts, source, StatsSocket(m_dir))
            .toUtf8());
    config.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("haproxy.log")));
    // -db: in the foreground, as a child of the test.
    m_process.start(Executable(), {QStringLiteral("-db"), QStringLiteral("-f"), configPath});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (RawConnection(m_port).IsOpen())
            return true;
        if (m_process.state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    QFile log(m_dir.filePath(QStringLiteral("haproxy.log")));
    log.open(QIODevice::ReadOnly);
    m_error = QStringLiteral("haproxy did not come up: %1").arg(QString::fromUtf8(log.readAll()));
    return false;
}

void HaproxyProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStartTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStartTimeoutMs);
    }
}

int HaproxyProcess::ServersUp()
{
    const QByteArray path = QFile::encodeName(StatsSocket(m_dir));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return 0;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    QByteArray csv;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, "show stat\n", 10) == 10) {
        // HAProxy answers and closes the socket.
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            csv.append(buffer, got);
    }
    ::close(fd);
    // "# pxname,svname,qcur,...,status,..." then one row per proxy and server.
    const QList<QByteArray> rows = csv.split('\n');
    if (rows.isEmpty())
        return 0;
    const int statusColumn = int(rows.front().split(',').indexOf("status"));
    int up = 0;
    for (const QByteArray& row : rows) {
        const QList<QByteArray> cells = row.split(',');
        if (cells.size() > statusColumn && statusColumn >= 0 && cells[1].startsWith("dovetrail") &&
            cells[statusColumn] == "UP")
            ++up;
    }
    return up;
}

bool HaproxyProcess::WaitServersUp(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (ServersUp() == count)
            return true;
        QThread::msleep(50);
    }
    return false;
}
