#pragma once

// A plain TCP connection to a server on loopback, for what no HTTP client sends: a request a
// byte at a time, a body or a request line without end, many connections from one address.

#include <QByteArray>

class RawConnection
{
public:
    // Connects from `source` (any address of the loopback network, so that tests can speak as
    // several clients) to 127.0.0.1:`port`; see IsOpen. A `receiveWindow` in bytes makes the
    // socket's receive buffer that small, for a client that reads slowly.
    explicit RawConnection(int port, const char* source = "127.0.0.1", int receiveWindow = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool IsOpen() const { return m_socket >= 0 && !m_broken; }
    // Sends as much of `bytes` as the socket takes now; the count, or -1 once the connection
    // is broken.
    qint64 SendSome(const QByteArray& bytes);
    // Keeps sending `piece` while reading the reply, until the server has replied and closed,
    // the connection broke, `limit` bytes went out, or `timeoutMs` passed. Gives the bytes sent.
    qint64 Flood(const QByteArray& piece, qint64 limit, int timeoutMs);
    // Reads what arrives within `timeoutMs`, stopping early once the server closed.
    void Receive(int timeoutMs);
    // Reads at most `most` bytes of what arrives within `timeoutMs`.
    void ReceiveSome(int most, int timeoutMs);
    // Waits up to `timeoutMs` for the server to close the connection.
    bool WaitForClose(int timeoutMs);

    // Whether the server has closed or reset the connection, without reading what is still
    // waiting to be read.
    bool EndedByServer();

    const QByteArray& Received() const { return m_received; }
    bool ClosedByServer() const { return m_closed; }
    // The status code of the reply received, 0 before one came.
    int Status() const;

private:
    // Takes in what is there, at most `most` bytes; false when nothing more will come.
    bool ReadAvailable(qint64 most = -1);

    int m_socket = -1;
    bool m_broken = false;
    bool m_closed = false;
    QByteArray m_received;
};

// One GET of `target` (path and query) from `source` on a connection of its own that the
// request closes; the reply's body, empty when none came.
QByteArray GetFrom(int port, const char* source, const QByteArray& target);
