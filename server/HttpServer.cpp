#include "server/HttpServer.h"

#include "server/HttpConnection.h"
#include "server/RequestStream.h"
#include "service/Gbk.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// From a request's first byte to the end of its head. Every client of the service sends its
// whole request in one packet; a client that is slower than this is ended.
constexpr auto kRequestHeadTimeout = 5s;
// A connection with no request under way is ended after this long.
constexpr auto kIdleTimeout = 5s;
// Requests on one kept-alive connection; the client then opens a new one (a handshake per
// hundred requests on loopback), so no connection lives for ever.
constexpr int kKeepAliveRequests = 100;
// A request head this long without its end is not waited on any further. The library refuses a
// request line or a header line over 8 KiB itself (414, 400); this leaves room for its headers.
constexpr size_t kMaxRequestHead = 16 * 1024;
// Open connections in all: the library answers a request on a socket numbered 1024 or above
// with an error (it waits with select()), and the data file and threads need a few dozen.
constexpr size_t kMaxConnections = 512;
// Open connections from one address: a program uses up to a dozen at once (ten online checks,
// a search, an extraction), and a few programs may share an address.
constexpr int kMaxConnectionsPerAddress = 64;
// After a refused request, what the client still sends is read and dropped for this long (or
// this many bytes), so that closing does not reset the connection before it has read the reply.
constexpr auto kLingerTime = 1s;
constexpr size_t kLingerBytes = 64 * 1024;
// Connections the system may hold for the accept loop. The library listens with a queue of 5,
// and a connection that finds the queue full waits a second for its retry.
constexpr int kListenBacklog = static_cast<int>(kMaxConnections);
// How often the deadlines are checked; a deadline is kept to within this.
constexpr auto kSweepInterval = 250ms;

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

thread_local bool t_closeAfterReply = false;
thread_local bool t_drop = false;

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t Deadline(std::chrono::steady_clock::duration after)
{
    return Now() + std::chrono::duration_cast<std::chrono::nanoseconds>(after).count();
}

// The library's accept loop hands each socket to its task queue; this one runs the hand-over
// on the accept thread itself, since taking a socket in costs only a few system calls.
class InlineQueue : public httplib::TaskQueue
{
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool AddressOf(const sockaddr_storage& address, std::string& text, int& port)
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof(buffer));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, buffer, sizeof(buffer));
        port = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    text = buffer;
    return true;
}

bool Identify(HttpConnection& connection)
{
    sockaddr_storage peer{};
    sockaddr_storage local{};
    socklen_t peerLength = sizeof(peer);
    socklen_t localLength = sizeof(local);
    return getpeername(connection.socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
           getsockname(connection.socket, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           AddressOf(peer, connection.peerAddress, connection.peerPort) &&
           AddressOf(local, connection.localAddress, connection.localPort);
}

// Best effort: a fresh socket always has room for these few bytes.
void RefuseBusy(int socket)
{
    static const std::string reply = [] {
        const QByteArray text = ToGbk(QStringLiteral("服务器繁忙"));
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=gbk\r\n"
               "Content-Length: " +
               std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text.toStdString();
    }();
    [[maybe_unused]] const ssize_t sent =
        send(socket, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(socket);
}

} // namespace

HttpServer::HttpServer(int threads)
{
    new_task_queue = [] {
        return new InlineQueue;
    };
    // Request bodies are never read; a request that announces one is refused before routing.
    set_payload_max_length(0);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event stop{};
    stop.events = EPOLLIN; // level-triggered: once written, every thread sees it
    stop.data.ptr = nullptr;
    if (m_epoll < 0 || m_stopEvent < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopEvent, &stop) != 0)
        throw std::runtime_error("cannot set up the connection layer");
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { Work(); });
    m_sweeper = std::thread([this] { Sweep(); });
}

HttpServer::~HttpServer()
{
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopEvent, &one, sizeof(one));
    for (std::thread& worker : m_workers)
        worker.join();
    m_sweeper.join();
    for (const auto& [socket, connection] : m_connections)
        close(socket);
    close(m_stopEvent);
    close(m_epoll);
}

int HttpServer::Bind(const std::string& host, int port)
{
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound > 0)
        ::listen(svr_sock_, kListenBacklog); // on a listening socket this only sets the queue
    return bound;
}

void HttpServer::CloseAfterReply()
{
    t_closeAfterReply = true;
}

void HttpServer::DropConnection()
{
    t_drop = true;
}

HttpServer::Counts HttpServer::ConnectionCounts()
{
    std::lock_guard lock(m_mutex);
    return {static_cast<int>(m_connections.size()), m_refused, m_timedOut};
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    auto connection = std::make_unique<HttpConnection>();
    connection->socket = sock;
    const int flags = fcntl(sock, F_GETFL);
    const int noDelay = 1; // small replies must not wait for delayed acknowledgements
    if (!Identify(*connection) || flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0 ||
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
        close(sock);
        return true;
    }
    HttpConnection* added = nullptr;
    {
        std::lock_guard lock(m_mutex);
        int& fromAddress = m_perAddress[connection->peerAddress];
        if (m_stopping || m_connections.size() >= kMaxConnections ||
            fromAddress >= kMaxConnectionsPerAddress) {
            if (fromAddress == 0)
                m_perAddress.erase(connection->peerAddress);
            ++m_refused;
        } else {
            ++fromAddress;
            connection->deadline = Deadline(kIdleTimeout);
            added = connection.get();
            m_connections.emplace(sock, std::move(connection));
        }
    }
    if (!added) {
        RefuseBusy(sock);
        return true;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = added;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, sock, &event) != 0)
        Close(*added);
    return true;
}

void HttpServer::Work()
{
    for (;;) {
        epoll_event event{};
        const int ready = epoll_wait(m_epoll, &event, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || event.data.ptr == nullptr)
            return;
        // One-shot: no other thread gets this connection until it is armed again.
        HttpConnection& connection = *static_cast<HttpConnection*>(event.data.ptr);
        if (Handle(connection))
            Rearm(connection);
        else
            Close(connection);
    }
}

bool HttpServer::Handle(HttpConnection& connection)
{
    bool ended = false;
    char chunk[16 * 1024];
    for (;;) {
        const size_t room = connection.draining
                                ? sizeof(chunk)
                                : std::min(sizeof(chunk), kMaxRequestHead - connection.received.size());
        if (room == 0)
            break; // a head at the limit: the rest stays unread
        const ssize_t got = recv(connection.socket, chunk, room, MSG_DONTWAIT);
        if (got > 0) {
            if (connection.draining) {
                connection.drained += static_cast<size_t>(got);
                if (connection.drained > kLingerBytes)
                    return false;
                continue;
            }
            if (connection.received.empty())
                connection.deadline = Deadline(kRequestHeadTimeout);
            connection.received.append(chunk, static_cast<size_t>(got));
            if (static_cast<size_t>(got) < room)
                break; // most likely all there is; if not, the connection is ready again at once
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ended = true; // the client closed its side, the connection broke, or a deadline passed
        break;
    }
    if (connection.draining)
        return !ended;

    for (;;) {
        const size_t from = connection.scanned > 3 ? connection.scanned - 3 : 0;
        const size_t end = connection.received.find("\r\n\r\n", from);
        if (end == std::string::npos) {
            connection.scanned = connection.received.size();
            if (connection.received.size() < kMaxRequestHead)
                return !ended;
            // Too long to be a request of the service: the library answers what it has (414
            // or 400) and the connection closes.
            return Serve(connection, connection.received.size(), true) && connection.draining;
        }
        const bool last = ended || connection.served + 1 >= kKeepAliveRequests;
        if (!Serve(connection, end + 4, last))
            return false;
        if (connection.draining)
            return true;
    }
}

bool HttpServer::Serve(HttpConnection& connection, size_t length, bool last)
{
    connection.deadline = kNever;
    t_closeAfterReply = false;
    t_drop = false;
    bool clientCloses = false;
    RequestStream stream(connection, length);
    const bool answered = process_request(stream, last, clientCloses, nullptr);
    if (t_drop)
        return false; // the reply is still gathered, and never sent
    const bool sent = stream.Flush();
    const bool refused = t_closeAfterReply || length >= kMaxRequestHead;
    connection.received.erase(0, length);
    connection.scanned = 0;
    ++connection.served;
    if (!answered || !sent)
        return false;
    if (refused) {
        shutdown(connection.socket, SHUT_WR);
        connection.received.clear();
        connection.draining = true;
        connection.deadline = Deadline(kLingerTime);
        return true;
    }
    if (clientCloses || last)
        return false;
    connection.deadline = Deadline(connection.received.empty() ? kIdleTimeout : kRequestHeadTimeout);
    return true;
}

void HttpServer::Rearm(HttpConnection& connection)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.socket, &event) != 0)
        Close(connection);
}

void HttpServer::Close(HttpConnection& connection)
{
    std::lock_guard lock(m_mutex);
    const int socket = connection.socket;
    const auto address = m_perAddress.find(connection.peerAddress);
    if (address != m_perAddress.end() && --address->second <= 0)
        m_perAddress.erase(address);
    close(socket);
    m_connections.erase(socket); // `connection` is gone from here on
}

void HttpServer::Sweep()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_sweepWake.wait_for(lock, kSweepInterval);
        const std::int64_t now = Now();
        for (const auto& [socket, connection] : m_connections) {
            if (connection->deadline.load() > now)
                continue;
            // Its thread, or the next one to take it, finds it ended and closes it.
            connection->deadline = kNever;
            shutdown(socket, SHUT_RDWR);
            ++m_timedOut;
        }
    }
}
