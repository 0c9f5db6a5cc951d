#pragma once

#include "server/http/ConnectionSlots.h"
#include "server/http/HttpExchange.h"
#include "server/http/HttpMessage.h"
#include "server/http/ProxyHeader.h"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// What the sessions of one HTTP front share: the handler of requests and the workers for slow
// work, the connection slots, the balancers trusted to name their clients, and the counts of
// connections that the front itself ended.
struct FrontContext
{
    // Runs on a worker thread; may block.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Runs on the I/O thread that read the request and must not block: it replies through the
    // exchange (at once, or later from any thread) and sends work that may block to the workers
    // through it. Must reply exactly once.
    using Answer = std::function<void(const HttpRequest&, const HttpExchange&)>;
    // Whether a POST to this path is taken (without a body); every other POST gets 405.
    using PostFilter = std::function<bool(const std::string& path)>;
    // Told of every request that the front answers itself, with the status and why.
    using RefusalLog = std::function<void(const std::string& path, int status, const std::string& why)>;

    FrontContext(Handler handle, Answer answers, PostFilter takesPosts, RefusalLog logRefusals,
                 std::vector<AddressRange> proxies, int workerCount, ConnectionSlots::Limits limits);

    // Writes the refusal's log line on a worker: a log that blocks must not hold an I/O thread.
    void LogRefusal(std::string path, int status, std::string why);
    bool TakesPost(const std::string& path) const { return takesPost && takesPost(path); }
    bool IsTrustedProxy(const boost::asio::ip::address& address) const;
    // Requests handed to a handler and not answered yet: the front's stop waits for them, since
    // their replies are posted to its connections.
    void RequestTaken() { ++unanswered; }
    void RequestAnswered();

    const Handler handler; // used when there is no `answer`
    const Answer answer;
    const PostFilter takesPost;
    const RefusalLog logRefusal;
    const std::vector<AddressRange> trustedProxies;
    boost::asio::thread_pool workers;
    ConnectionSlots connections;
    std::atomic<long> refused{0};  // turned away (or pushed out) at a cap since the start
    std::atomic<long> timedOut{0}; // ended at a deadline since the start
    // The server stops: no request is read any more, and each connection ends after the one
    // under way (or at once if it has none).
    std::atomic<bool> stopping{false};
    std::atomic<int> unanswered{0};
};
