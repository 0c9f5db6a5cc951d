#include "tests/support/LoopbackResponder.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// A request head: the program's longest request line is a member batch of under 8 KiB.
constexpr size_t kMaxHead = 16 * 1024;
// Connections served in the responder's life: a test makes a few dozen requests; past this, a
// client that loops is cut off instead of starting threads without end.
constexpr size_t kMaxConnections = 1000;
// How long a connection waits for a request or for room to send: a client of a test sends its
// request at once and reads what comes.
constexpr int kSocketTimeoutSeconds = 10;
// How often the acceptor looks whether the responder stops.
constexpr int kAcceptPollMs = 50;

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

LoopbackResponder::LoopbackResponder(Respond respond) : m_respond(std::move(respond))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 64) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listener >= 0)
            close(m_listener);
        throw std::runtime_error("no free loopback port");
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

LoopbackResponder::~LoopbackResponder()
{
    m_stopping = true;
    m_acceptor.join();
    for (std::thread& connection : m_connections)
        connection.join();
    close(m_listener);
}

QString LoopbackResponder::Url(const char* path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
}

void LoopbackResponder::Accept()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (poll(&waiting, 1, kAcceptPollMs) <= 0)
            continue;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::lock_guard guard(m_mutex);
        if (m_connections.size() >= kMaxConnections) {
            close(connection);
            continue;
        }
        m_connections.emplace_back([this, connection] { Serve(connection); });
    }
}

void LoopbackResponder::Serve(int socket)
{
    const timeval timeout{kSocketTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<size_t>(got));
    }
    // "GET /path?query HTTP/1.1"
    const size_t from = head.find(' ');
    const size_t to = from == std::string::npos ? from : head.find(' ', from + 1);
    if (head.find("\r\n\r\n") != std::string::npos && to != std::string::npos) {
        ++m_requests;
        m_respond(head.substr(from + 1, to - from - 1), [this, socket](std::string_view bytes) {
            while (!bytes.empty() && !m_stopping) {
                const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0)
                    return false;
                bytes.remove_prefix(static_cast<size_t>(sent));
            }
            return bytes.empty();
        });
    }
    shutdown(socket, SHUT_RDWR);
    close(socket);
}

std::string LoopbackResponder::Whole(int status, std::string_view contentType, std::string_view body)
{
    std::string reply = "HTTP/1.1 " + std::to_string(status) + ' ' + Reason(status) + "\r\n";
    if (!contentType.empty())
        reply += "Content-Type: " + std::string(contentType) + "\r\n";
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

std::string LoopbackResponder::ChunkedHead(std::string_view contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(contentType) +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
}

std::string LoopbackResponder::Chunk(std::string_view bytes)
{
    return QByteArray::number(static_cast<qulonglong>(bytes.size()), 16).toStdString() + "\r\n" +
           std::string(bytes) + "\r\n";
}

std::string LoopbackResponder::Parameter(const std::string& target, const std::string& name)
{
    const size_t query = target.find('?');
    if (query == std::string::npos)
        return {};
    for (size_t at = query + 1; at <= target.size();) {
        size_t end = target.find('&', at);
        if (end == std::string::npos)
            end = target.size();
        const std::string pair = target.substr(at, end - at);
        if (pair.rfind(name + '=', 0) == 0)
            return QByteArray::fromPercentEncoding(QByteArray::fromStdString(pair.substr(name.size() + 1)))
                .toStdString();
        at = end + 1;
    }
    return {};
}
