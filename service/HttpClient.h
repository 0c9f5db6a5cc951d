#pragma once

#include <QString>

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

// The libcurl client: one easy handle per request, usable from any thread.
class CurlHttpClient final : public HttpClient
{
public:
    QString Get(const QString& url) override;
};

// Initialises libcurl for the whole process; safe to call more than once.
void InitHttp();
