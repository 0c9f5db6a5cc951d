#include "server/RequestStream.h"

#include "server/HttpConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace {

// Small writes (the header, a short reply) are gathered and sent at once; a write of this size
// or more goes out at once together with what was gathered, without being copied.
constexpr size_t kCopyBytes = 4 * 1024;
constexpr size_t kGatherBytes = 16 * 1024;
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
    if (size < kCopyBytes && m_out.size() + size <= kGatherBytes) {
        m_out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    // A body of some size goes out with what was gathered before it (the header) in one
    // call, without being copied.
    const bool sent = Send(m_out.data(), m_out.size(), ptr, size);
    m_out.clear();
    return sent ? static_cast<ssize_t>(size) : -1;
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
        Send(m_out.data(), m_out.size(), nullptr, 0);
    m_out.clear();
    return !m_failed;
}

bool RequestStream::Send(const char* first, size_t firstSize, const char* second, size_t secondSize)
{
    iovec parts[2] = {{const_cast<char*>(first), firstSize}, {const_cast<char*>(second), secondSize}};
    iovec* next = parts;
    int count = 2;
    while (count > 0) {
        if (next->iov_len == 0) {
            ++next;
            --count;
            continue;
        }
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<size_t>(count);
        const ssize_t sent = sendmsg(m_connection.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            auto left = static_cast<size_t>(sent);
            while (count > 0 && left >= next->iov_len) {
                left -= next->iov_len;
                ++next;
                --count;
            }
            if (count > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + left;
                next->iov_len -= left;
            }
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
    if (count > 0)
        m_failed = true;
    return !m_failed;
}
