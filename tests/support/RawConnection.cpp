#include "tests/support/RawConnection.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

RawConnection::RawConnection(int port, const char* source, int receiveWindow)
{
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    // Set before connecting, because TCP agrees on the window scaling during the handshake.
    if (receiveWindow > 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof(receiveWindow));
    sockaddr_in from{};
    // The source port stays 0, so the system picks a free one and many connections can share an
    // address.
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<quint16>(port));
    // The steps run in this order and stop at the first failure. O_NONBLOCK comes last so that
    // connect itself waits for its result.
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr) != 1 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 ||
        fcntl(m_socket, F_SETFL, fcntl(m_socket, F_GETFL) | O_NONBLOCK) != 0) {
        close(m_socket);
        m_socket = -1;
    }
}

RawConnection::~RawConnection()
{
    if (m_socket >= 0)
        close(m_socket);
}

qint64 RawConnection::SendSome(const QByteArray& bytes)
{
    if (!IsOpen())
        return -1;
    // Without MSG_NOSIGNAL, writing to a connection the server has reset would raise SIGPIPE and
    // end the test process.
    const ssize_t sent = send(m_socket, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (sent >= 0)
        return sent;
    // A full send buffer is no failure: 0 tells the caller to try again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    // The socket stays open, since a reply sent before the break may still be waiting to be read.
    m_broken = true;
    return -1;
}

bool RawConnection::ReadAvailable(qint64 most)
{
    char buffer[16 * 1024];
    // A negative `most` means no limit. With 20000, the first recv asks for 16384 bytes and, if it
    // gets them all, the next for 3616.
    for (qint64 left = most < 0 ? std::numeric_limits<qint64>::max() : most; left > 0;) {
        const ssize_t got =
            recv(m_socket, buffer, static_cast<size_t>(std::min<qint64>(left, sizeof(buffer))), 0);
        if (got > 0) {
            m_received.append(buffer, got);
            left -= got;
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return true;
        // Closed, or reset: a reset after the reply is still the server ending the connection.
        m_closed = true;
        return false;
    }
    return true;
}

qint64 RawConnection::Flood(const QByteArray& piece, qint64 limit, int timeoutMs)
{
    qint64 total = 0;
    qint64 offset = 0; // into `piece`, so that every piece goes out whole
    const QDeadlineTimer deadline(timeoutMs);
    while (m_socket >= 0 && !m_closed && total < limit && !deadline.hasExpired()) {
        // Once sending has failed, only reading is of interest. The 100 ms wait below lets the
        // loop look at its deadline again.
        pollfd wanted{m_socket, static_cast<short>(POLLIN | (m_broken ? 0 : POLLOUT)), 0};
        if (poll(&wanted, 1, 100) < 0)
            break;
        if (wanted.revents & (POLLIN | POLLHUP | POLLERR))
            ReadAvailable();
        if (!m_broken && (wanted.revents & POLLOUT)) {
            // The limit is checked only between sends, so the total can pass it by up to one
            // piece.
            const qint64 sent = SendSome(piece.mid(offset));
            if (sent > 0) {
                total += sent;
                // With a piece of 10 bytes of which 4 went out, the next send starts at offset 4;
                // when the other 6 are gone, the offset is back at 0.
                offset = (offset + sent) % piece.size();
            }
        }
    }
    return total;
}

void RawConnection::Receive(int timeoutMs)
{
    // Looks at least once, so that a zero wait reads what has already arrived.
    const QDeadlineTimer deadline(timeoutMs);
    do {
        pollfd wanted{m_socket, POLLIN, 0};
        // poll skips a negative descriptor, so after a failed connect this is one short wait and
        // the loop ends.
        if (poll(&wanted, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100))) > 0)
            ReadAvailable();
    } while (m_socket >= 0 && !m_closed && !deadline.hasExpired());
}

void RawConnection::ReceiveSome(int most, int timeoutMs)
{
    pollfd wanted{m_socket, POLLIN, 0};
    // Returns after the first arrival, which may bring fewer than `most` bytes.
    if (m_socket >= 0 && !m_closed && poll(&wanted, 1, timeoutMs) > 0)
        ReadAvailable(most);
}

bool RawConnection::EndedByServer()
{
    // POLLRDHUP reports the server's end of sending even while unread bytes are queued, which
    // plain POLLIN could not tell apart from data. The finding is kept in m_closed, after which
    // ReceiveSome and Flood read nothing more, while Receive still makes one pass.
    pollfd wanted{m_socket, POLLRDHUP, 0};
    if (m_closed ||
        (m_socket >= 0 && poll(&wanted, 1, 0) > 0 && (wanted.revents & (POLLRDHUP | POLLHUP | POLLERR))))
        m_closed = true;
    return m_closed;
}

bool RawConnection::WaitForClose(int timeoutMs)
{
    Receive(timeoutMs);
    return m_closed;
}

int RawConnection::Status() const
{
    // "HTTP/1.1 405 Method Not Allowed"
    if (!m_received.startsWith("HTTP/1.") || m_received.size() < 12)
        return 0;
    // "HTTP/1.1 " is 9 characters, so the code sits at positions 9 to 11 and needs at least 12
    // bytes. Text that is no number gives 0.
    return m_received.mid(9, 3).toInt();
}

QByteArray GetFrom(int port, const char* source, const QByteArray& target)
{
    RawConnection connection(port, source);
    connection.SendSome("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    connection.WaitForClose(60'000);
    const qsizetype body = connection.Received().indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : connection.Received().mid(body + 4);
}
