#pragma once

#include "server/http/HttpMessage.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class HttpSession;

// The HTTP front of the server on Boost.Beast: a few I/O threads run every connection as a
// session of asynchronous reads and writes, so a connection that waits, sends slowly or reads
// slowly holds no thread; the handler of each request runs on a separate worker pool (it may
// hash, sleep or wait for the data file) and its reply is posted back to the connection. The
// front itself answers what no handler should see: methods that are not taken, requests that
// announce a body, heads that are too long or malformed, and connections over the caps.
class HttpFront
{
public:
    // Runs on a worker thread; may block.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Whether a POST to this path is taken (without a body); every other POST gets 405.
    using PostFilter = std::function<bool(const std::string& path)>;
    // Told of every request that the front answers itself, with the status and why.
    using RefusalLog = std::function<void(const std::string& path, int status, const std::string& why)>;

    struct Config
    {
        int workers = 32;          // handler threads
        int ioThreads = 0;         // 0: by the processors of the machine, 2 to 4
        int maxConnections = 4096; // in all; lowered to what the descriptor limit allows
        Handler handler;
        PostFilter takesPost;
        RefusalLog logRefusal;
    };

    struct Counts
    {
        int open = 0;             // connections now
        long refused = 0;         // turned away (or pushed out) at a cap since the start
        long timedOut = 0;        // ended at a deadline since the start
        long long replyBytes = 0; // of replies being written now
    };

    explicit HttpFront(Config config);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Listens on `host`:`port` (0: any free port) and gives the port, or -1.
    int Bind(const std::string& host, int port);
    // Serves on the I/O threads and the workers until Stop.
    void Start();
    // Stops taking connections, lets running handlers finish, and ends the threads.
    void Stop();

    Counts ConnectionCounts() const;
    int MaxConnections() const { return m_maxConnections; }

private:
    friend class HttpSession;

    void Accept();
    void Admit(boost::asio::ip::tcp::socket socket);
    // A session leaves the counts (when it ends, or when it is pushed out).
    void Leave(HttpSession& session);
    // Writes the refusal's log line on a worker: a log that blocks must not hold an I/O thread.
    void LogRefusal(std::string path, int status, std::string why);
    void TimedOut();
    void Refused();

    struct Address
    {
        int count = 0;
        std::list<HttpSession*> sessions; // oldest first
    };

    const Config m_config;
    int m_maxConnections;

    mutable std::mutex m_mutex; // the addresses and the counts
    std::unordered_map<std::string, Address> m_addresses;
    int m_open = 0;
    long m_refused = 0;
    long m_timedOut = 0;
    std::atomic<long long> m_replyBytes{0}; // added by the sessions, without the lock

    boost::asio::thread_pool m_workers;
    // Last: destroyed first, with the sessions its pending operations hold.
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptPause;
    std::vector<std::thread> m_ioThreads;
    bool m_stopped = false;
};
