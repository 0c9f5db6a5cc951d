#pragma once

// The server's own HTTP front on a free loopback port, answering one test's requests on its
// worker threads: the service a GUI or end-to-end test talks to speaks HTTP exactly as
// dovetrail-server does.

#include "server/http/HttpMessage.h"

#include <QString>

#include <functional>
#include <memory>

class HttpFront;

class LoopbackServer
{
public:
    // Runs on a worker thread and may block (a held page waits there).
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    // Listens at once; `workers` requests are answered at a time.
    explicit LoopbackServer(Handler handler, int workers = 16);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Stops taking requests and waits for the handlers under way.
    void Stop();
    int Port() const { return m_port; }
    QString Url(const char* path) const;

private:
    std::unique_ptr<HttpFront> m_front;
    int m_port = 0;
};

// A loopback port that nothing listens on: bound, never listening, then released.
int ClosedLoopbackPort();
