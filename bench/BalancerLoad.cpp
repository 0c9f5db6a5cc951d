#include "bench/BalancerLoad.h"

#include "bench/NginxAnchor.h"

#include "tests/support/HaproxyProcess.h"
#include "tests/support/PostgresCluster.h"
#include "tests/support/ServerProcess.h"

#include <QDir>

#include <sched.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kMostServers = 3;
// HAProxy reaches the servers from this address, the one they trust as their proxy.
const QString kProxySource = QStringLiteral("127.0.0.5");

// Where each part runs: two cores for each server, then PostgreSQL's, HAProxy's and the
// clients' own, so that a second server brings cores of its own as a second machine would.
struct Cores
{
    std::vector<cpu_set_t> server;
    cpu_set_t database;
    cpu_set_t balancer;
    cpu_set_t clients;
    bool pinned = false;
};

Cores PlanCores()
{
    Cores cores;
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    // 2 a server, 3 for PostgreSQL, 2 for HAProxy, 3 for the clients.
    constexpr int kNeeded = 2 * kMostServers + 3 + 2 + 3;
    if (CPU_COUNT(&all) < kNeeded) {
        cores.server.assign(kMostServers, all);
        cores.database = cores.balancer = cores.clients = all;
        return cores;
    }
    // The cores this process may use, in order (a taskset may leave out any of them).
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all))
            allowed.push_back(cpu);
    }
    size_t next = 0;
    const auto take = [&](int count) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < count; ++i)
            CPU_SET(allowed[next++], &set);
        return set;
    };
    for (int server = 0; server < kMostServers; ++server)
        cores.server.push_back(take(2));
    cores.database = take(3);
    cores.balancer = take(2);
    cores.clients = take(3);
    cores.pinned = true;
    return cores;
}

} // namespace

int BalancerScaling(const BalancerRun& run, const QString& scratch)
{
    if (HaproxyProcess::Executable().isEmpty()) {
        std::fprintf(stderr, "haproxy is not installed (scripts/setup.sh installs it)\n");
        return 1;
    }
    const Cores cores = PlanCores();
    if (!cores.pinned)
        std::printf("fewer than %d cores: the servers, PostgreSQL, HAProxy and the clients share them, so a "
                    "second server cannot bring cores of its own\n",
                    2 * kMostServers + 8);
    // Each part is started from this thread while it runs on that part's cores, which the child
    // processes inherit.
    PinThisThread(cores.database);
    PostgresCluster cluster;
    if (!cluster.Start()) {
        std::fprintf(stderr, "no PostgreSQL cluster: %s\n", qPrintable(cluster.Error()));
        return 1;
    }
    const QString db = cluster.NewDatabase();
    if (db.isEmpty())
        return 1;
    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::vector<int> ports;
    for (int server = 0; server < kMostServers; ++server) {
        PinThisThread(cores.server[static_cast<size_t>(server)]);
        const QString folder = scratch + QStringLiteral("/server%1").arg(server);
        QDir().mkpath(folder);
        servers.push_back(std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR), db,
                                                          folder + QStringLiteral("/server.log")));
        QStringList options{QStringLiteral("--quiet"),
                            QStringLiteral("--threads"),
                            QString::number(run.threads),
                            QStringLiteral("--demo-groups"),
                            QString::number(run.demoGroups),
                            QStringLiteral("--trusted-proxy"),
                            kProxySource};
        if (server == 0)
            options << QStringLiteral("--account")
                    << QStringLiteral("%1:%2:2000000000:2000000000:100:5").arg(run.account, run.password);
        if (!servers.back()->Start(options)) {
            std::fprintf(stderr, "server did not start: %s\n", qPrintable(servers.back()->Error()));
            return 1;
        }
        ports.push_back(servers.back()->Port());
    }
    long errors = 0;
    for (const bool members : {false, true}) {
        std::vector<double> perSecond[kMostServers];
        std::vector<double> p99[kMostServers];
        for (int round = 0; round < run.rounds; ++round) {
            for (int step = 0; step < kMostServers; ++step) {
                const int count = (round + step) % kMostServers + 1; // each goes first in turn
                PinThisThread(cores.balancer);
                HaproxyProcess balancer;
                if (!balancer.Start(std::vector<int>(ports.begin(), ports.begin() + count), kProxySource) ||
                    !balancer.WaitServersUp(count, 20'000)) {
                    std::fprintf(stderr, "haproxy did not come up: %s\n", qPrintable(balancer.Error()));
                    return 1;
                }
                PinThisThread(cores.clients);
                const auto load = run.load(balancer.Port(), members);
                if (!load)
                    return 1;
                const LoadSummary summary =
                    RunGroupPageLoad(load->target, run.clients, run.seconds, load->fields);
                perSecond[count - 1].push_back(summary.perSecond);
                p99[count - 1].push_back(summary.p99Ms);
                errors += summary.errors;
            }
        }
        const char* page = members ? "member batches (charging)" : "group pages (search)";
        const double one = Median(perSecond[0]);
        for (int count = 1; count <= kMostServers; ++count) {
            const double rate = Median(perSecond[count - 1]);
            std::printf("%s through HAProxy, %d server%s: %.0f requests/s, p99 %.2f ms, %.2fx one server\n",
                        page, count, count == 1 ? " " : "s", rate, Median(p99[count - 1]),
                        one > 0 ? rate / one : 0);
        }
    }
    std::printf("%d clients, median of %d rounds of %d s each, errors %ld%s\n", run.clients, run.rounds,
                run.seconds, errors, cores.pinned ? ", each server on two cores of its own" : "");
    for (const auto& server : servers)
        server->Stop();
    return errors == 0 ? 0 : 1;
}
