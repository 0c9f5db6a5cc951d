#pragma once

// Debian's HAProxy as a child process in front of dovetrail-servers on loopback, for the
// end-to-end tests and the balancer benchmark. It runs packaging/haproxy.cfg as shipped, with
// only the listening port and the server lines put in for the run (and a stats socket, so that a
// test can wait until the balancer sees its servers up).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

class HaproxyProcess
{
public:
    HaproxyProcess();
    ~HaproxyProcess();
    HaproxyProcess(const HaproxyProcess&) = delete;
    HaproxyProcess& operator=(const HaproxyProcess&) = delete;

    // The haproxy executable, or empty when it is not installed.
    static QString Executable();

    // Starts HAProxy listening on a free loopback port, balancing over `serverPorts` on
    // 127.0.0.1, connecting to them from `source` (so that the servers can trust that address
    // alone as their proxy). False, with the reason in Error(), when it did not come up.
    bool Start(const std::vector<int>& serverPorts, const QString& source);
    void Stop();

    int Port() const { return m_port; }
    QString Error() const { return m_error; }
    // The servers HAProxy's health checks hold up now.
    int ServersUp();
    // Waits until ServersUp() is `count`; false after `timeoutMs`.
    bool WaitServersUp(int count, int timeoutMs);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
