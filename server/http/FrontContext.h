#pragma once

#include "server/http/ConnectionSlots.h"
#include "server/http/HttpMessage.h"
#include "server/http/ProxyHeader.h"

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

// What the sessions of one HTTP front share: the handler of requests and the workers it runs
// on, the connection slots, the balancers trusted to name their clients, and the counts of
// connections that the front itself ended.
struct FrontContext
{
    // Runs on a worker thread; may block.
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // Whether a POST to this path is taken (without a body); every other POST gets 405.
    using PostFilter = std::function<bool(const std::string& path)>;
    // Told of every request that the front answers itself, with the status and why.
    using RefusalLog = std::function<void(const std::string& path, int status, const std::string& why)>;

    FrontContext(Handler handle, PostFilter takesPosts, RefusalLog logRefusals,
                 std::vector<AddressRange> proxies, int workerCount, ConnectionSlots::Limits limits);

    // Writes the refusal's log line on a worker: a log that blocks must not hold an I/O thread.
    void LogRefusal(std::string path, int status, std::string why);
    bool TakesPost(const std::string& path) const { return takesPost && takesPost(path); }
    bool IsTrustedProxy(const boost::asio::ip::address& address) const;

    const Handler handler;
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
};
