#include "bench/ServerAttackers.h"

#include "tests/support/RawConnection.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A small receive window, so that the server's socket fills up after a few segments and the
// rest of a reply waits on the server's side, as it would for a client on a slow link.
constexpr int kReceiveWindow = 4096;
// What a slow reader takes each second.
constexpr int kSlowReadBytes = 4;
constexpr auto kRound = std::chrono::seconds(1);

void WaitRound(const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + kRound;
    while (!stop && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace

void RunSlowReaders(int port, const char* source, const QByteArray& request, int clients,
                    std::atomic<bool>& stop, HoldCounts& counts)
{
    std::vector<std::unique_ptr<RawConnection>> connections(static_cast<size_t>(clients));
    while (!stop) {
        for (std::unique_ptr<RawConnection>& connection : connections) {
            if (connection && connection->EndedByServer()) {
                ++counts.endedByServer;
                connection.reset();
            }
            if (!connection) {
                connection = std::make_unique<RawConnection>(port, source, kReceiveWindow);
                ++counts.connections;
                if (connection->SendSome(request) > 0)
                    ++counts.requests;
            }
            connection->ReceiveSome(kSlowReadBytes, 0);
        }
        WaitRound(stop);
    }
}

void RunPipeliners(int port, const char* source, const QByteArray& request, int requests, int clients,
                   std::atomic<bool>& stop, HoldCounts& counts)
{
    const QByteArray batch = request.repeated(requests);
    std::vector<std::unique_ptr<RawConnection>> connections(static_cast<size_t>(clients));
    std::vector<qsizetype> sent(static_cast<size_t>(clients), 0);
    while (!stop) {
        for (size_t i = 0; i < connections.size(); ++i) {
            std::unique_ptr<RawConnection>& connection = connections[i];
            if (!connection) {
                connection = std::make_unique<RawConnection>(port, source, kReceiveWindow);
                ++counts.connections;
                sent[i] = 0;
            }
            // Whatever the socket takes of the rest; a broken send is the server's reset.
            const qint64 took = sent[i] < batch.size() ? connection->SendSome(batch.mid(sent[i])) : 0;
            if (took < 0 || !connection->IsOpen()) {
                ++counts.endedByServer;
                connection.reset();
                continue;
            }
            counts.requests += (sent[i] + took) / request.size() - sent[i] / request.size();
            sent[i] += took;
            // Sending nothing still tells whether the server has reset the connection.
            if (sent[i] >= batch.size() && connection->SendSome(QByteArray()) < 0) {
                ++counts.endedByServer;
                connection.reset();
            }
        }
        WaitRound(stop);
    }
}

void RunTricklingPipeliners(int port, const QList<QByteArray>& addresses, const QByteArray& request,
                            int requests, int perAddress, int readBytes, int readIntervalMs,
                            std::atomic<bool>& stop, HoldCounts& counts)
{
    const QByteArray batch = request.repeated(requests);
    const size_t total = static_cast<size_t>(addresses.size()) * static_cast<size_t>(perAddress);
    std::vector<std::unique_ptr<RawConnection>> connections(total);
    std::vector<qsizetype> sent(total, 0);
    while (!stop) {
        for (size_t i = 0; i < total && !stop; ++i) {
            std::unique_ptr<RawConnection>& connection = connections[i];
            if (connection && connection->EndedByServer()) {
                ++counts.endedByServer;
                connection.reset();
            }
            if (!connection) {
                connection = std::make_unique<RawConnection>(
                    port, addresses[static_cast<qsizetype>(i) % addresses.size()].constData());
                ++counts.connections;
                sent[i] = 0;
            }
            const qint64 took = sent[i] < batch.size() ? connection->SendSome(batch.mid(sent[i])) : 0;
            if (took < 0) {
                ++counts.endedByServer;
                connection.reset();
                continue;
            }
            counts.requests += (sent[i] + took) / request.size() - sent[i] / request.size();
            sent[i] += took;
            connection->ReceiveSome(readBytes, 0);
        }
        for (int waited = 0; waited < readIntervalMs && !stop; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void RunIdleConnections(int port, const QList<QByteArray>& addresses, int perAddress, std::atomic<bool>& stop,
                        HoldCounts& counts)
{
    const size_t total = static_cast<size_t>(addresses.size()) * static_cast<size_t>(perAddress);
    std::vector<std::unique_ptr<RawConnection>> connections(total);
    while (!stop) {
        for (size_t i = 0; i < total; ++i) {
            std::unique_ptr<RawConnection>& connection = connections[i];
            if (connection) {
                connection->Receive(0);
                if (!connection->ClosedByServer())
                    continue;
                if (connection->Status() == 503)
                    ++counts.refusedBusy;
                else
                    ++counts.endedByServer;
            }
            connection = std::make_unique<RawConnection>(
                port, addresses[static_cast<qsizetype>(i) % addresses.size()].constData());
            ++counts.connections;
        }
        WaitRound(stop);
    }
}
