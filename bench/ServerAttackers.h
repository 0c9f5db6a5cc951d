#pragma once

// Hostile clients of the server abuse benchmark that hold connections rather than requests:
// readers that take each reply a few bytes a second, clients that pipeline requests and never
// read or read a trickle, and idle connections from several loopback addresses. Each runs on one thread until
// `stop` is set, connecting again whenever the server has ended a connection.

#include <QByteArray>
#include <QList>

#include <atomic>

struct HoldCounts
{
    std::atomic<long> connections{0};
    std::atomic<long> endedByServer{0}; // closed or reset, as a deadline does
    std::atomic<long> refusedBusy{0};   // 503 at connection time
    std::atomic<long> requests{0};
};

// `clients` connections from `source`, each sending `request` and reading its reply a few bytes a second.
void RunSlowReaders(int port, const char* source, const QByteArray& request, int clients,
                    std::atomic<bool>& stop, HoldCounts& counts);
// `clients` connections from `source`, each sending `requests` back to back and never reading a reply.
void RunPipeliners(int port, const char* source, const QByteArray& request, int requests, int clients,
                   std::atomic<bool>& stop, HoldCounts& counts);
// `perAddress` connections from each of `addresses`, each sending `requests` back to back and
// then reading `readBytes` of the replies every `readIntervalMs`.
void RunTricklingPipeliners(int port, const QList<QByteArray>& addresses, const QByteArray& request,
                            int requests, int perAddress, int readBytes, int readIntervalMs,
                            std::atomic<bool>& stop, HoldCounts& counts);
// `perAddress` connections from each of `addresses` that never send a byte.
void RunIdleConnections(int port, const QList<QByteArray>& addresses, int perAddress, std::atomic<bool>& stop,
                        HoldCounts& counts);
