#include "bench/NginxAnchor.h"

#include "tests/support/ServerClient.h"
#include "tests/support/Unprivileged.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// nginx reads its configuration and binds at once; a busy machine may take a few seconds.
constexpr int kStartWaitMs = 20'000;
// Tries at a port that another process took between the look and nginx's bind.
constexpr int kStartTries = 3;
// Flushes timed in the data folder: enough for a steady median, well under a second on a disk.
constexpr int kFlushes = 200;
// What each timed flush makes durable: one page of the data file's log.
constexpr int kFlushBytes = 4096;

QString CoreList(const cpu_set_t& cores)
{
    QStringList list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cores))
            list.append(QString::number(cpu));
    }
    return list.join(u',');
}

bool Answers(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// The median time of one fdatasync of a page appended to a file in `folder`, in seconds; 0
// when the file cannot be written.
double FlushSeconds(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/flush-timing"));
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    const std::vector<char> page(kFlushBytes, 'x');
    std::vector<double> seconds;
    for (int i = 0; i < kFlushes; ++i) {
        const auto started = std::chrono::steady_clock::now();
        if (pwrite(fd, page.data(), page.size(), static_cast<off_t>(i) * kFlushBytes) != kFlushBytes ||
            fdatasync(fd) != 0)
            break;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    close(fd);
    unlink(path.constData());
    return seconds.size() == kFlushes ? Median(std::move(seconds)) : 0;
}

QString PageStem(const QString& page)
{
    return page.section(u'.', 0, 0).toLower();
}

// The server's reply to each distinct request of `page`, as nginx's files; false when one
// was not a reply of the load (a list or "0").
bool RecordPage(const PageUnderLoad& page, NginxAnchor& nginx)
{
    const ServerClient client(page.target.port);
    const QString key = MakeRequestKey();
    const QString name = EncipherField(page.target.account, key);
    const QString digest = Md5Hex(page.target.password);
    for (long n = 0; n < page.distinct; ++n) {
        const QString url = MakeRequestUrl(QStringLiteral("/dovetrail/"), page.target.page,
                                           page.fields(n, name, digest, key));
        const RawReply reply = client.Raw(url.toLatin1());
        const bool listOrNothing = reply.body.startsWith('{') || reply.body == "0";
        if (!reply.answered || reply.status != 200 || !listOrNothing ||
            !nginx.AddFile(QStringLiteral("dovetrail/%1/%2").arg(PageStem(page.target.page)).arg(n),
                           reply.body))
            return false;
    }
    return true;
}

QString Thousands(double value)
{
    return QLocale(QLocale::English).toString(static_cast<qlonglong>(value + 0.5));
}

} // namespace

std::optional<CoreSplit> SplitCores(int serverCores)
{
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (pthread_getaffinity_np(pthread_self(), sizeof mine, &mine) != 0)
        return std::nullopt;
    const int count = CPU_COUNT(&mine);
    const int wanted = serverCores > 0 ? std::min(serverCores, count) : std::max(1, count / 2);
    CoreSplit split;
    CPU_ZERO(&split.servers);
    CPU_ZERO(&split.clients);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &mine))
            continue;
        CPU_SET(cpu, taken++ < wanted ? &split.servers : &split.clients);
    }
    if (CPU_COUNT(&split.clients) == 0)
        split.clients = split.servers;
    split.serverCount = wanted;
    split.serverList = CoreList(split.servers);
    split.clientList = CoreList(split.clients);
    return split;
}

bool PinThisThread(const cpu_set_t& cores)
{
    return pthread_setaffinity_np(pthread_self(), sizeof cores, &cores) == 0;
}

NginxAnchor::NginxAnchor() : m_dir(UnprivilegedFolderTemplate(QStringLiteral("nginx"))) {}

NginxAnchor::~NginxAnchor()
{
    Stop();
}

QString NginxAnchor::Program()
{
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

bool NginxAnchor::AddFile(const QString& path, const QByteArray& body)
{
    const QString file = m_dir.filePath(QStringLiteral("www/") + path);
    if (!QDir().mkpath(QFileInfo(file).path()))
        return false;
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(body) == body.size();
}

int NginxAnchor::Start(int workers)
{
    if (Program().isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (Debian's nginx package)");
        return 0;
    }
    if (!m_dir.isValid() || !HandToUnprivileged(m_dir.path())) {
        m_error = QStringLiteral("no folder for nginx: %1").arg(m_dir.errorString());
        return 0;
    }
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port > 0 && TryStart(workers, port))
            return port;
    }
    return 0;
}

bool NginxAnchor::TryStart(int workers, int port)
{
    const QString dir = m_dir.path();
    // As a static file server is run for speed: sendfile, open files cached, no access log; and
    // with the server's own terms for a connection: 100 requests, 5 s idle.
    const QString config = QStringLiteral("worker_processes %1;\n"
                                          "daemon off;\n"
                                          "pid %2/nginx.pid;\n"
                                          "lock_file %2/nginx.lock;\n"
                                          "error_log stderr warn;\n"
                                          "events { worker_connections 4096; }\n"
                                          "http {\n"
                                          "    access_log off;\n"
                                          "    types {}\n"
                                          "    default_type text/plain;\n"
                                          "    charset gbk;\n"
                                          "    sendfile on;\n"
                                          "    tcp_nodelay on;\n"
                                          "    etag off;\n"
                                          "    server_tokens off;\n"
                                          "    open_file_cache max=4096;\n"
                                          "    keepalive_timeout 5s;\n"
                                          "    keepalive_requests 100;\n"
                                          "    client_body_temp_path %2/body;\n"
                                          "    proxy_temp_path %2/proxy;\n"
                                          "    fastcgi_temp_path %2/fastcgi;\n"
                                          "    uwsgi_temp_path %2/uwsgi;\n"
                                          "    scgi_temp_path %2/scgi;\n"
                                          "    server {\n"
                                          "        listen 127.0.0.1:%3;\n"
                                          "        root %2/www;\n"
                                          "        location / { }\n"
                                          "    }\n"
                                          "}\n")
                               .arg(workers)
                               .arg(dir)
                               .arg(port);
    QFile file(m_dir.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    file.close();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    StartUnprivileged(m_process, Program(),
                      {QStringLiteral("-e"), QStringLiteral("stderr"), QStringLiteral("-p"), dir,
                       QStringLiteral("-c"), file.fileName()});
    for (int waited = 0; waited < kStartWaitMs; waited += 20) {
        if (m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20))
            break;
        if (Answers(port))
            return true;
    }
    m_error =
        QStringLiteral("nginx did not start: %1").arg(QString::fromLocal8Bit(m_process.readAll()).trimmed());
    Stop();
    return false;
}

void NginxAnchor::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished(10'000);
}

int CompareWithNginx(const NginxComparison& comparison)
{
    NginxAnchor nginx;
    for (const PageUnderLoad& page : comparison.pages) {
        if (!RecordPage(page, nginx)) {
            std::fprintf(stderr, "could not record the server's replies of the %s\n", page.name);
            return 1;
        }
    }
    // Started from this thread while it runs on the servers' cores, so nginx's processes run there.
    const int port = nginx.Start(comparison.cores.serverCount);
    if (port == 0) {
        std::fprintf(stderr, "%s\n", qPrintable(nginx.Error()));
        return 1;
    }
    const double flush = FlushSeconds(comparison.dataFolder);
    if (!PinThisThread(comparison.cores.clients))
        std::fprintf(stderr, "the clients could not be moved to cores %s\n",
                     qPrintable(comparison.cores.clientList));
    std::printf("dovetrail-server and nginx (%d worker processes) on cores %s, the clients on cores %s\n",
                comparison.cores.serverCount, qPrintable(comparison.cores.serverList),
                qPrintable(comparison.cores.clientList));
    std::printf("one fdatasync in the data folder: %.3f ms (median of %d)\n", flush * 1000, kFlushes);

    QStringList summary;
    long errors = 0;
    for (const PageUnderLoad& page : comparison.pages) {
        LoadTarget replayed = page.target;
        replayed.port = port;
        const QString stem = PageStem(page.target.page);
        const long distinct = page.distinct;
        replayed.pageFor = [stem, distinct](long n) {
            return QStringLiteral("%1/%2").arg(stem).arg(n % distinct);
        };
        for (const int clients : comparison.clients) {
            std::printf("%s, %d connections:\n", page.name, clients);
            const RoundMedians medians = RunRounds(comparison.rounds, clients, comparison.seconds,
                                                   {"dovetrail-server", page.target, page.fields},
                                                   {"nginx           ", replayed, page.fields});
            errors += medians.errors;
            const double bound = flush > 0 ? clients / flush : 0;
            summary.append(
                QStringLiteral(
                    "%1, %2 connections: server %3 requests/s p99 %4 ms, nginx %5 requests/s p99 %6 ms; "
                    "server / nginx: requests/s %7x (target >= %8), p99 %9x (target <= 2.00); "
                    "flush bound %10 requests/s, server / bound %11x (target >= 0.80)")
                    .arg(QString::fromLatin1(page.name))
                    .arg(clients)
                    .arg(Thousands(medians.perSecond[0]))
                    .arg(medians.p99Ms[0], 0, 'f', 2)
                    .arg(Thousands(medians.perSecond[1]))
                    .arg(medians.p99Ms[1], 0, 'f', 2)
                    .arg(medians.throughput, 0, 'f', 2)
                    .arg(page.nginxGoal, 0, 'f', 2)
                    .arg(medians.tail, 0, 'f', 2)
                    .arg(Thousands(bound))
                    .arg(bound > 0 ? medians.perSecond[0] / bound : 0, 0, 'f', 2));
        }
    }
    std::printf("medians of %d rounds of %.0f s each, errors %ld\n", comparison.rounds, comparison.seconds,
                errors);
    for (const QString& line : summary)
        std::printf("%s\n", qPrintable(line));
    return errors == 0 ? 0 : 1;
}
