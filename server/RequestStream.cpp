#include "server/RequestStream.h"

#include "server/HttpConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// A reply is sent in one go up to this size (the header and a group page fit); a larger body
// goes out on its own instead of being copied.
constexpr size_t kGatherBytes = 64 * 1024;
// How long a client may leave a reply untaken before the connection is given up. Replies are
// small unless an account asks for a big member batch, and a client that stops reading holds
// one request thread this long.
constexpr int kSendWaitMs = 5000;

} // namespace

RequestStream::RequestStream(const HttpConnection& connection, size_t headLength)
    : m_connection(connection), m_headLength(headLength)
{}

bool RequestStream::is_readable() const
{
    return m_read < m_headLength;
}

bool RequestStream::is_writable() const
{
    return !m_failed;
}

ssize_t RequestStream::read(char* ptr, size_t size)
{
    const size_t n = std::min(size, m_headLength - m_read);
    std::memcpy(ptr, m_connection.received.data() + m_read, n);
    m_read += n;
    return static_cast<ssize_t>(n);
}

ssize_t RequestStream::write(const char* ptr, size_t size)
{
    if (m_failed)
        return -1;
    if (m_out.size() + size > kGatherBytes) {
        if (!Flush())
            return -1;
        if (size > kGatherBytes)
            return Send(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    m_out.append(ptr, size);
    return static_cast<ssize_t>(size);
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_connection.peerAddress;
    port = m_connection.peerPort;
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = m_connection.localAddress;
    port = m_connection.localPort;
}

socket_t RequestStream::socket() const
{
    return m_connection.socket;
}

bool RequestStream::Flush()
{
    if (!m_failed && !m_out.empty())
        m_failed = !Send(m_out.data(), m_out.size());
    m_out.clear();
    return !m_failed;
}

bool RequestStream::Send(const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(m_connection.socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        pollfd waitFor{m_connection.socket, POLLOUT, 0};
        if (poll(&waitFor, 1, kSendWaitMs) <= 0 || (waitFor.revents & (POLLERR | POLLHUP)) != 0)
            break;
    }
    if (size > 0)
        m_failed = true;
    return !m_failed;
}
