#pragma once

// dovetrail-server as a child process on a free loopback port, for end-to-end tests and
// benchmarks: started on a given data file, stopped with SIGTERM.

#include <QProcess>
#include <QString>
#include <QStringList>

class ServerProcess
{
public:
    // `binDir` holds the dovetrail-server executable; its request log goes to `logFile`.
    ServerProcess(QString binDir, QString dataFile, QString logFile);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts with --port 0 --control and `extra`, and waits for the ready line. False, with
    // the reason in Error(), when the server did not come up.
    bool Start(const QStringList& extra = {});
    // Start in two steps, for servers that must start at the same time: the process, then the
    // wait for its ready line.
    bool Launch(const QStringList& extra = {});
    bool WaitReady();
    // Written to the server's standard input once it runs, then closed (for --accounts-from -).
    void SetInput(const QByteArray& input) { m_input = input; }
    // SIGTERM, then waits; the exit code, or -1 after a crash or when it did not stop.
    int Stop();
    // SIGTERM without waiting, for a test of what the server does while it stops; Stop waits.
    void BeginStop();
    // SIGKILL, as a crash would end it, then waits.
    void Kill();
    bool IsRunning() const { return m_process.state() == QProcess::Running; }

    int Port() const { return m_port; }
    // Memory of the running server from /proc: resident now, and the most it has been resident;
    // 0 when it does not run.
    qint64 ResidentKiB() const;
    qint64 PeakResidentKiB() const;
    // http://127.0.0.1:PORT/
    QString Origin() const;
    // http://127.0.0.1:PORT/dovetrail/
    QString BaseUrl() const;
    QString Error() const { return m_error; }
    // The control page's token, as the server printed it at start.
    QByteArray ControlToken() const { return m_controlToken; }
    // The token of the server that this process started on `port`; empty for another.
    static QByteArray ControlTokenFor(int port);

private:
    qint64 StatusField(const char* name) const;

    QString m_binDir;
    QString m_dataFile;
    QString m_logFile;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_input;
    QByteArray m_controlToken;
};
