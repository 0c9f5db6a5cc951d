#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct HttpConnection;

// The HTTP library's server with a connection layer of our own. The library hands every
// accepted connection to a thread that waits on it until it closes, so a few clients that send
// their request a byte at a time hold every thread. Here a connection waits in an epoll set
// instead, its bytes are gathered as they come, and a request thread takes it only once a whole
// request head is in; the library then parses and answers that head and nothing more. Idle and
// slow connections cost a few bytes and a file descriptor, within the limits that the source
// file sets out (time for a head, connections in all and per address); a thread never waits
// for a client to send.
class HttpServer : public httplib::Server
{
public:
    explicit HttpServer(int threads);
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds to `port` (0: any free one) and gives the port, or -1.
    int Bind(const std::string& host, int port);

    // Makes the connection of the request this thread is handling close after the reply.
    static void CloseAfterReply();
    // Makes it close without sending the reply at all.
    static void DropConnection();

    struct Counts
    {
        int open = 0;      // connections now
        long refused = 0;  // connections turned away at a limit since the start
        long timedOut = 0; // connections ended for making no progress in time
    };
    Counts ConnectionCounts();

private:
    // Called by the library's accept loop (on its thread) for every accepted socket.
    bool process_and_close_socket(socket_t sock) override;
    void Work();
    void Sweep();
    // Takes what the client sent; false once the connection is to be closed.
    bool Handle(HttpConnection& connection);
    // Serves one complete head of `length` bytes; false when the connection is to be closed.
    bool Serve(HttpConnection& connection, size_t length, bool last);
    void Rearm(HttpConnection& connection);
    void Close(HttpConnection& connection);

    int m_epoll = -1;
    int m_stopEvent = -1;
    std::vector<std::thread> m_workers;
    std::thread m_sweeper;
    std::atomic<bool> m_stopping{false};

    std::mutex m_mutex; // the connections, the counts, and the sweeper's wake-up
    std::condition_variable m_sweepWake;
    std::unordered_map<int, std::unique_ptr<HttpConnection>> m_connections; // by socket
    std::unordered_map<std::string, int> m_perAddress;
    long m_refused = 0;
    long m_timedOut = 0;
};
