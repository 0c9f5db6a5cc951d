#pragma once

// The outside anchor of the server load benchmark: Debian's nginx serving the replies that
// dovetrail-server gave as static files of the same bytes, on the same cores as the server. A
// static file is the least any HTTP server can do for a request, so server / nginx tells how
// close the pages come to the limit of the machine, which the server's own front (the trivial
// responder) cannot show.

#include "bench/GroupPageLoad.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sched.h>

#include <optional>

// The cores of the servers under load and the cores of the clients that load them.
struct CoreSplit
{
    cpu_set_t servers;
    cpu_set_t clients; // the servers' own when there are no others
    QString serverList;
    QString clientList;
    int serverCount = 0;
};

// The first `serverCores` of the cores this thread may use for the servers (0: half of them),
// the rest for the clients; nothing when this thread's cores cannot be read.
std::optional<CoreSplit> SplitCores(int serverCores);
// This thread, and the threads and processes it starts from now on, run on `cores` only.
bool PinThisThread(const cpu_set_t& cores);

// nginx as a child process in a temporary folder of its own (its configuration, files, pid and
// temporary folders), as `nobody` when this process is root; stopped when the object goes.
class NginxAnchor
{
public:
    NginxAnchor();
    ~NginxAnchor();
    NginxAnchor(const NginxAnchor&) = delete;
    NginxAnchor& operator=(const NginxAnchor&) = delete;

    // Debian's nginx, or empty when it is not installed.
    static QString Program();
    // Puts a file of `body` at `path` (like "dovetrail/getqun/12") below the served root.
    bool AddFile(const QString& path, const QByteArray& body);
    // Starts `workers` worker processes on a free loopback port; the port once nginx answers,
    // or 0 with the reason in Error().
    int Start(int workers);
    void Stop();
    QString Error() const { return m_error; }

private:
    bool TryStart(int workers, int port);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_error;
};

struct NginxComparison
{
    QList<PageUnderLoad> pages; // the target of each is the server
    QList<int> clients;         // each count in turn
    int rounds = 5;
    double seconds = 6;
    CoreSplit cores;
    QString dataFolder; // where the server's data file is: its flushes are timed there
};

// Records each page's replies, starts nginx on the servers' cores with them, loads the server
// and nginx in turn with each count of clients, and prints the ratios server / nginx, the time
// of one fdatasync in the data folder, and the bound that it puts on a charging page. Gives
// the benchmark's exit code.
int CompareWithNginx(const NginxComparison& comparison);
