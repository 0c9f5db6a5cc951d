#pragma once

// A loopback listener that writes each reply itself, byte for byte, as a test scripts it: with
// its length announced or in chunks, whole or dripped. For tests of the program's HTTP client
// against replies that the server's own front never sends (it sends each reply whole, with its
// length). Each connection serves one request on a thread of its own and is closed.

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class LoopbackResponder
{
public:
    // Sends bytes to the client; false once the client has gone or the responder stops.
    using Send = std::function<bool(std::string_view bytes)>;
    // Given the request target (path and query, as sent), writes the whole reply with `send`.
    using Respond = std::function<void(const std::string& target, const Send& send)>;

    // Listens at once.
    explicit LoopbackResponder(Respond respond);
    ~LoopbackResponder();
    LoopbackResponder(const LoopbackResponder&) = delete;
    LoopbackResponder& operator=(const LoopbackResponder&) = delete;

    int Port() const { return m_port; }
    QString Url(const char* path) const;
    // Requests taken so far.
    int Requests() const { return m_requests; }

    // A whole reply with its length; no Content-Type header when `contentType` is empty.
    static std::string Whole(int status, std::string_view contentType, std::string_view body);
    // The head of a 200 reply sent in chunks of unknown total; then Chunk(bytes) for each, and
    // Chunk({}) to end it.
    static std::string ChunkedHead(std::string_view contentType);
    static std::string Chunk(std::string_view bytes);
    // The decoded value of query parameter `name` in `target`; empty if none.
    static std::string Parameter(const std::string& target, const std::string& name);

private:
    void Accept();
    void Serve(int socket);

    const Respond m_respond;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex; // m_connections
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};
