#include "server/http/HttpFront.h"

#include "server/http/HttpSession.h"
#include "service/Gbk.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <future>

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

namespace {

// Open connections from one address: a program uses up to a dozen at once (ten online checks,
// a search, an extraction), and a few programs may share an address.
constexpr int kMaxConnectionsPerAddress = 64;
// Reply bytes held for clients that have not read them, over all connections. A client that
// reads takes its reply within milliseconds, so this bounds what clients that read slowly or not
// at all make the server hold: two hundred of demo's batches (about 80 KB) or twenty of the
// largest (100 groups, about 800 KB) under way at once. That keeps the server within 200 MB
// under such an attack beside its search index, its kept searches, its connections and the
// replies its workers are building meanwhile (up to a few MB each). Past it, the connection
// that holds the most is cut.
constexpr std::size_t kMaxHeldReplyBytes = 16 * 1024 * 1024;
// Descriptors the server needs besides its connections: the data file and its journal, the
// listening socket, the standard streams, and room for the worker threads' own files.
constexpr rlim_t kSpareDescriptors = 64;
// What the kernel may hold unsent for one connection, beside the one reply the connection's
// session holds: a group page or a batch of demo's size at once on loopback, while a client
// that does not read cannot make the server's memory grow with its socket's buffer.
constexpr int kSendBufferBytes = 64 * 1024;
// After the system ran out of descriptors, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// The allocator keeps freed memory for the next allocations; after a burst of large replies or
// of connections (an attack, most likely) the server asks it to give back what is free, looking
// this often, so that a burst leaves no lasting mark on the server's memory.
constexpr auto kTrimInterval = std::chrono::seconds(5);
constexpr std::size_t kTrimAfterReleasedBytes = 16 * 1024 * 1024;
constexpr int kTrimAfterEndedConnections = 256;
// While stopping, how often the front looks whether its connections have ended.
constexpr auto kDrainPoll = std::chrono::milliseconds(20);

// Raises the soft limit on open files to hold `connections` connections, as far as the hard
// limit allows; gives the connections that fit.
int RaiseDescriptorLimit(int connections)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return connections;
    const rlim_t wanted = static_cast<rlim_t>(connections) + kSpareDescriptors;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return connections;
    return static_cast<int>(std::max<rlim_t>(limit.rlim_cur, 2 * kSpareDescriptors) - kSpareDescriptors);
}

// The reply to a connection refused at a cap, sent on the fresh socket, which has room for it.
void RefuseBusy(tcp::socket& socket)
{
    static const std::string reply = [] {
        const std::string text = ToGbk(QStringLiteral("服务器繁忙")).toStdString();
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=gbk\r\n"
               "Content-Length: " +
               std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    }();
    boost::system::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.send(net::buffer(reply), 0, ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

// I/O threads by default: one per processor the server may run on, since they answer most
// pages themselves; at least two, so that one busy connection never holds up the rest, and at
// most this many, past which more event loops only add threads waking each other.
constexpr int kMaxIoThreads = 16;

int IoThreads(int wanted)
{
    if (wanted > 0)
        return wanted;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    // The processors this process may use (taskset, a container's share), not all the machine's.
    const int processors = sched_getaffinity(0, sizeof cores, &cores) == 0
                               ? CPU_COUNT(&cores)
                               : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(processors, 2, kMaxIoThreads);
}

} // namespace

HttpFront::HttpFront(Config config)
    : m_ioThreadCount(IoThreads(config.ioThreads)),
      m_context(std::move(config.handler), std::move(config.answer), std::move(config.takesPost),
                std::move(config.logRefusal), std::move(config.trustedProxies), config.workers,
                {RaiseDescriptorLimit(config.maxConnections), kMaxConnectionsPerAddress, kMaxHeldReplyBytes}),
      m_io(m_ioThreadCount), m_acceptor(net::make_strand(m_io.First())),
      m_acceptPause(m_acceptor.get_executor()), m_trim(m_acceptor.get_executor())
{}

HttpFront::~HttpFront()
{
    Stop();
}

int HttpFront::Bind(const std::string& host, int port)
{
    boost::system::error_code error;
    const net::ip::address address = net::ip::make_address(host, error);
    if (error)
        return -1;
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    m_acceptor.open(endpoint.protocol(), error);
    if (!error)
        m_acceptor.set_option(net::socket_base::reuse_address(true), error);
    if (!error)
        m_acceptor.bind(endpoint, error);
    if (!error)
        m_acceptor.listen(net::socket_base::max_listen_connections, error);
    if (error) {
        m_acceptor.close(error);
        return -1;
    }
    return m_acceptor.local_endpoint().port();
}

void HttpFront::Start()
{
    Accept();
    ScheduleTrim();
    m_io.Run();
}

void HttpFront::Drain(std::chrono::milliseconds grace, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    m_draining = true;
    std::this_thread::sleep_for(std::min(grace, limit));
    std::promise<void> closed;
    net::dispatch(m_acceptor.get_executor(), [this, &closed] {
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        m_acceptPause.cancel();
        closed.set_value();
    });
    closed.get_future().wait();
    m_context.stopping = true;
    for (const std::shared_ptr<SlotHolder>& holder : m_context.connections.Holders())
        holder->Finish();
    while (m_context.connections.CountsNow().open > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kDrainPoll);
    Stop();
}

void HttpFront::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_io.Stop();
    // Handlers under way finish (a charge they made is stored); their replies are not sent.
    m_context.workers.join();
    // Replies still to come (a commit under way) are posted to this front's connections.
    for (int left = m_context.unanswered.load(); left != 0; left = m_context.unanswered.load())
        m_context.unanswered.wait(left);
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

HttpFront::Counts HttpFront::ConnectionCounts() const
{
    const ConnectionSlots::Counts counts = m_context.connections.CountsNow();
    return {counts.open, m_context.refused, m_context.timedOut, counts.cut,
            static_cast<long long>(counts.heldBytes)};
}

void HttpFront::Accept()
{
    // Each connection on one loop, whose one thread runs its handlers in turn.
    m_acceptor.async_accept(m_io.Next(), [this](boost::system::error_code error, tcp::socket socket) {
        if (error == net::error::operation_aborted || !m_acceptor.is_open())
            return;
        if (error) {
            // Most likely out of descriptors: the connections that end free some.
            m_acceptPause.expires_after(kAcceptPause);
            m_acceptPause.async_wait([this](boost::system::error_code waited) {
                if (!waited && m_acceptor.is_open())
                    Accept();
            });
            return;
        }
        Admit(std::move(socket));
        Accept();
    });
}

void HttpFront::Admit(tcp::socket socket)
{
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    if (error)
        return;
    socket.set_option(tcp::no_delay(true), error); // small replies must not wait for acknowledgements
    socket.set_option(net::socket_base::send_buffer_size(kSendBufferBytes), error);
    // A balancer is counted by the clients it names once its PROXY header is in.
    const bool trusted = m_context.IsTrustedProxy(peer.address());
    ConnectionSlots::Ticket ticket = m_context.connections.Take(AddressText(peer.address()), trusted);
    if (!ticket) {
        ++m_context.refused;
        RefuseBusy(socket);
        return;
    }
    std::make_shared<HttpSession>(std::move(socket), m_context, std::move(ticket),
                                  AddressText(peer.address()), trusted)
        ->Start();
}

void HttpFront::ScheduleTrim()
{
    m_trim.expires_after(kTrimInterval);
    m_trim.async_wait([this](boost::system::error_code error) {
        if (error)
            return;
        const ConnectionSlots::Counts counts = m_context.connections.CountsNow();
        m_mostOpenSinceTrim = std::max(m_mostOpenSinceTrim, counts.open);
        if (counts.releasedBytes - m_releasedAtTrim >= kTrimAfterReleasedBytes ||
            m_mostOpenSinceTrim - counts.open >= kTrimAfterEndedConnections) {
            m_releasedAtTrim = counts.releasedBytes;
            m_mostOpenSinceTrim = counts.open;
            net::post(m_context.workers, [] { malloc_trim(0); });
        }
        ScheduleTrim();
    });
}
