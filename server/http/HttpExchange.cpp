#include "server/http/HttpExchange.h"

void HttpExchange::Reply(HttpReply reply) const
{
    m_session->Answer(std::move(reply), m_keepAlive);
}

void HttpExchange::OnWorker(std::function<void()> work) const
{
    m_session->RunOnWorker(std::move(work));
}
