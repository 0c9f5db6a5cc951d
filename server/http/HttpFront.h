#pragma once

#include "server/http/FrontContext.h"
#include "server/http/IoLoops.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The HTTP front of the server on Boost.Beast: a few I/O threads run every connection as a
// session of asynchronous reads and writes, so a connection that waits, sends slowly or reads
// slowly holds no thread. A request goes to the answering handler on the I/O thread that read
// it, which answers at once what needs no slow work and sends the rest (a slow hash, a wait) to
// a separate worker pool; or, without one, to the blocking handler on that pool. The reply is
// written on the connection's I/O thread. The
// front itself answers what no handler should see: methods that are not taken, requests that
// announce a body, heads that are too long or malformed, and connections over the caps.
class HttpFront
{
public:
    using Handler = FrontContext::Handler;
    using Answer = FrontContext::Answer;
    using PostFilter = FrontContext::PostFilter;
    using RefusalLog = FrontContext::RefusalLog;

    struct Config
    {
        int workers = 32;          // handler threads
        int ioThreads = 0;         // 0: one per processor the server may use, 2 to 16
        int maxConnections = 4096; // in all; lowered to what the descriptor limit allows
        // Balancers whose connections begin with a PROXY protocol header naming the client.
        std::vector<AddressRange> trustedProxies;
        Handler handler; // used when there is no `answer`
        Answer answer;
        PostFilter takesPost;
        RefusalLog logRefusal;
    };

    struct Counts
    {
        int open = 0;             // connections now
        long refused = 0;         // turned away (or pushed out) at a cap since the start
        long timedOut = 0;        // ended at a deadline since the start
        long cut = 0;             // cut for holding the most reply bytes since the start
        long long replyBytes = 0; // held for clients that have not read them yet
    };

    explicit HttpFront(Config config);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens on `host`:`port` (0: any free port) and gives the port, or -1.
    int Bind(const std::string& host, int port);
    // Serves on the I/O threads and the workers until Stop.
    void Start();
    // A graceful stop: the server is Draining for `grace` (a health page says so, while
    // everything is served as before), then takes no more connections, answers the requests it
    // has read (each with Connection: close), closes the connections that wait for one, and
    // stops once none is left or `limit` (from now) has passed.
    void Drain(std::chrono::milliseconds grace, std::chrono::milliseconds limit);
    // Stops taking connections, lets running handlers finish, and ends the threads.
    void Stop();

    // Whether a stop has begun; a health page answers 503 from then on.
    bool Draining() const { return m_draining; }
    Counts ConnectionCounts() const;
    int MaxConnections() const { return m_context.connections.MaxConnections(); }

private:
    void Accept();
    void Admit(boost::asio::ip::tcp::socket socket);
    // Gives memory back to the system once a burst of replies or connections has ended.
    void ScheduleTrim();

    const int m_ioThreadCount;
    FrontContext m_context;
    std::atomic<bool> m_draining{false};
    std::size_t m_releasedAtTrim = 0; // reply bytes given back before the last trim
    int m_mostOpenSinceTrim = 0;
    // Last: destroyed first, with the sessions its pending operations hold.
    IoLoops m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptPause;
    boost::asio::steady_timer m_trim;
    bool m_stopped = false;
};
