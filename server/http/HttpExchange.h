#pragma once

#include "server/http/HttpMessage.h"

#include <functional>
#include <memory>

// What an exchange answers through: the connection that read the request.
class ExchangeTarget
{
public:
    virtual ~ExchangeTarget() = default;
    // The reply to the request under way, from any thread; a second reply to one request is
    // dropped.
    virtual void Answer(HttpReply reply, bool keepAlive) = 0;
    // Runs `work` on one of the front's workers.
    virtual void RunOnWorker(std::function<void()> work) = 0;
};

// One request under way, as the front hands it to an answering handler: the reply goes back
// to the connection through it, once, from any thread (on the connection's own I/O thread it is
// written at once, from elsewhere it is posted there); work that may block goes to the front's
// workers through it. Copies refer to the same request.
class HttpExchange
{
public:
    HttpExchange(std::shared_ptr<ExchangeTarget> session, bool keepAlive)
        : m_session(std::move(session)), m_keepAlive(keepAlive)
    {}

    void Reply(HttpReply reply) const;
    // Runs `work` on one of the front's workers, where it may block (a slow hash, a wait).
    void OnWorker(std::function<void()> work) const;

private:
    std::shared_ptr<ExchangeTarget> m_session;
    bool m_keepAlive = true;
};
