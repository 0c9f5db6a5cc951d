#include "server/http/HttpFront.h"

#include "server/http/HttpSession.h"
#include "service/Gbk.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace net = boost::asio;
using tcp = boost::asio::ip::tcp;

namespace {

// Open connections from one address: a program uses up to a dozen at once (ten online checks,
// a search, an extraction), and a few programs may share an address.
constexpr int kMaxConnectionsPerAddress = 64;
// Descriptors the server needs besides its connections: the data file and its journal, the
// listening socket, the standard streams, and room for the worker threads' own files.
constexpr rlim_t kSpareDescriptors = 64;
// What the kernel may hold unsent for one connection, beside the one reply the connection's
// session holds: a group page or a batch of demo's size at once on loopback, while a client
// that does not read cannot make the server's memory grow with its socket's buffer.
constexpr int kSendBufferBytes = 64 * 1024;
// After the system ran out of descriptors, accepting waits this long before it tries again.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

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

int IoThreads(int wanted)
{
    if (wanted > 0)
        return wanted;
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
}

} // namespace

HttpFront::HttpFront(Config config)
    : m_config(std::move(config)), m_maxConnections(RaiseDescriptorLimit(m_config.maxConnections)),
      m_workers(static_cast<std::size_t>(std::max(1, m_config.workers))), m_io(IoThreads(m_config.ioThreads)),
      m_acceptor(net::make_strand(m_io)), m_acceptPause(m_acceptor.get_executor())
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
    const int threads = IoThreads(m_config.ioThreads);
    for (int i = 0; i < threads; ++i)
        m_ioThreads.emplace_back([this] { m_io.run(); });
}

void HttpFront::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_io.stop();
    for (std::thread& thread : m_ioThreads)
        thread.join();
    // Handlers under way finish (a charge they made is stored); their replies are not sent.
    m_workers.join();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
}

HttpFront::Counts HttpFront::ConnectionCounts() const
{
    std::lock_guard lock(m_mutex);
    return {m_open, m_refused, m_timedOut, m_replyBytes.load(std::memory_order_relaxed)};
}

void HttpFront::Accept()
{
    m_acceptor.async_accept(net::make_strand(m_io),
                            [this](boost::system::error_code error, tcp::socket socket) {
                                if (error == net::error::operation_aborted || !m_acceptor.is_open())
                                    return;
                                if (error) {
                                    // Most likely out of descriptors: the connections that end free some.
                                    m_acceptPause.expires_after(kAcceptPause);
                                    m_acceptPause.async_wait([this](boost::system::error_code waited) {
                                        if (!waited)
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
    const std::string address = peer.address().to_string();

    std::shared_ptr<HttpSession> pushed; // the newest connection of the busiest address
    std::shared_ptr<HttpSession> session;
    {
        std::lock_guard lock(m_mutex);
        Address& from = m_addresses[address];
        bool admit = from.count < kMaxConnectionsPerAddress;
        if (admit && m_open >= m_maxConnections) {
            // Full: the address with the most connections gives up its newest one, unless the
            // newcomer's address is about as busy itself. So a few addresses that fill the
            // server cannot keep out a client from another one.
            const auto busiest =
                std::max_element(m_addresses.begin(), m_addresses.end(), [](const auto& a, const auto& b) {
                    return a.second.count < b.second.count;
                });
            admit = busiest->second.count > from.count + 1;
            if (admit) {
                HttpSession* newest = busiest->second.sessions.back();
                pushed = newest->weak_from_this().lock(); // null if it is ending anyway
                busiest->second.sessions.pop_back();
                newest->m_counted = false;
                --busiest->second.count;
                --m_open;
            }
        }
        if (admit) {
            session = std::make_shared<HttpSession>(std::move(socket), *this, address);
            ++from.count;
            ++m_open;
            from.sessions.push_back(session.get());
            session->m_place = std::prev(from.sessions.end());
            session->m_counted = true;
        } else {
            ++m_refused;
            if (from.count == 0)
                m_addresses.erase(address);
        }
    }
    if (pushed)
        pushed->PushOut();
    if (session)
        session->Start();
    else
        RefuseBusy(socket);
}

void HttpFront::Leave(HttpSession& session)
{
    std::lock_guard lock(m_mutex);
    if (!session.m_counted)
        return;
    session.m_counted = false;
    const auto address = m_addresses.find(session.Address());
    address->second.sessions.erase(session.m_place);
    if (--address->second.count == 0)
        m_addresses.erase(address);
    --m_open;
}

void HttpFront::LogRefusal(std::string path, int status, std::string why)
{
    if (!m_config.logRefusal)
        return;
    net::post(m_workers, [this, path = std::move(path), status, why = std::move(why)] {
        m_config.logRefusal(path, status, why);
    });
}

void HttpFront::TimedOut()
{
    std::lock_guard lock(m_mutex);
    ++m_timedOut;
}

void HttpFront::Refused()
{
    std::lock_guard lock(m_mutex);
    ++m_refused;
}
