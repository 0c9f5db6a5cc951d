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

// The libcurl client: one easy handle per request, usable from any thread. A reply longer than
// `maxReplyBytes` is a failed request (TransportError).
class CurlHttpClient final : public HttpClient
{
public:
    explicit CurlHttpClient(qint64 maxReplyBytes = kMaxReplyBytes) : m_maxReplyBytes(maxReplyBytes) {}
    QString Get(const QString& url) override;

private:
    qint64 m_maxReplyBytes;
};

// The libcurl client that keeps its connection open from one request to the next (HTTP
// keep-alive), for a worker that sends many requests to one host. Use from one thread at a time.
class CurlSessionHttpClient final : public HttpClient
{
public:
    explicit CurlSessionHttpClient(qint64 maxReplyBytes = kMaxReplyBytes);
    ~CurlSessionHttpClient() override;
    QString Get(const QString& url) override;

private:
    struct Session;
    qint64 m_maxReplyBytes;
    std::unique_ptr<Session> m_session;
};
