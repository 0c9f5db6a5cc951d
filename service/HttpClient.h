#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

// A request that brought no reply at all: refused or broken connection, unknown host, stall.
class TransportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One synchronous HTTP GET. The service loops talk to this interface so that tests can
// script the replies.
class HttpClient
{
public:
    virtual ~HttpClient() = default;
    // The reply body, whatever the status code, decoded with the charset that the reply
    // declares, else as GBK. Throws TransportError when no reply came back.
    virtual QString Get(const QString& url) = 0;
};

// The most reply bytes the program takes in for one request. A member batch is the largest
// reply the service sends: a million members take about 32 MB; twice that leaves room and still
// keeps a hostile or broken peer from filling the memory.
inline constexpr qint64 kMaxReplyBytes = 64LL * 1024 * 1024;

// What one request of a client may take. The defaults fit the service's pages; a request whose
// answer is a few bytes (the presence check) takes much tighter ones.
struct HttpLimits
{
    // A longer reply is a failed request (TransportError).
    qint64 maxReplyBytes = kMaxReplyBytes;
    // The whole request, from connecting to the last byte; 0: none, a request is given up only
    // when it stalls for 30 seconds.
    qint64 totalMs = 0;
    // An HTTP error status (400 and above) is a failed request instead of a reply.
    bool errorStatusFails = false;
};

// The libcurl client: one easy handle per request, usable from any thread. A reply longer than
// `maxReplyBytes` is a failed request (TransportError).
class CurlHttpClient final : public HttpClient
{
public:
    explicit CurlHttpClient(qint64 maxReplyBytes = kMaxReplyBytes) : m_limits{maxReplyBytes, 0, false} {}
    explicit CurlHttpClient(const HttpLimits& limits) : m_limits(limits) {}
    QString Get(const QString& url) override;

private:
    HttpLimits m_limits;
};

// The libcurl client that keeps its connection open from one request to the next (HTTP
// keep-alive), for a worker that sends many requests to one host. Use from one thread at a time.
class CurlSessionHttpClient final : public HttpClient
{
public:
    explicit CurlSessionHttpClient(qint64 maxReplyBytes = kMaxReplyBytes);
    explicit CurlSessionHttpClient(const HttpLimits& limits);
    ~CurlSessionHttpClient() override;
    QString Get(const QString& url) override;

private:
    struct Session;
    HttpLimits m_limits;
    std::unique_ptr<Session> m_session;
};
