#pragma once

#include "server/http/HttpMessage.h"

#include <functional>
#include <memory>

class HttpSession;

// One request under way, as the front hands it to an answering handler: the reply goes back
// to the connection through it, once, from any thread (on the connection's own I/O thread it is
// written at once, from elsewhere it is posted there); work that may block goes to the front's
// workers through it. Copies refer to the same request.
class HttpExchange
{
public:
    HttpExchange(std::shared_ptr<HttpSession> session, bool keepAlive)
        : m_session(std::move(session)), m_keepAlive(keepAlive)
    {}

    void Reply(HttpReply reply) const;
    // Runs `work` on one of the front's workers, where it may block (a slow hash, a wait).
    void OnWorker(std::function<void()> work) const;

private:
    std::shared_ptr<HttpSession> m_session;
    bool m_keepAlive = true;
};
