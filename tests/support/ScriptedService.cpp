#include "tests/support/ScriptedService.h"

#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

#include <chrono>

namespace {

const std::string kPagesPath = "/dovetrail/";

} // namespace

ScriptedService::ScriptedService()
    : m_http(std::make_unique<LoopbackServer>([this](const HttpRequest& request) { return Handle(request); }))
{}

ScriptedService::~ScriptedService()
{
    {
        std::lock_guard guard(m_lock);
        m_held.clear();
    }
    m_released.notify_all();
    m_http->Stop();
}

void ScriptedService::SetReply(const QString& page, const QString& reply)
{
    SetReply(page, [reply](const QStringList&) { return reply; });
}

void ScriptedService::SetReply(const QString& page, Reply reply)
{
    std::lock_guard guard(m_lock);
    m_replies[page] = std::move(reply);
}

void ScriptedService::Hold(const QString& page)
{
    std::lock_guard guard(m_lock);
    m_held.append(page);
}

void ScriptedService::Release(const QString& page)
{
    {
        std::lock_guard guard(m_lock);
        // Removes repeated holds as well, so one Release undoes several calls of Hold.
        m_held.removeAll(page);
    }
    // Requests for different pages wait on the same condition, so all are woken and each checks
    // its own page.
    m_released.notify_all();
}

QList<QStringList> ScriptedService::Requests(const QString& page) const
{
    std::lock_guard guard(m_lock);
    return m_requests.value(page);
}

int ScriptedService::RequestCount(const QString& page) const
{
    return static_cast<int>(Requests(page).size());
}

QString ScriptedService::Host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_http->Port());
}

QString ScriptedService::BaseUrl() const
{
    return QStringLiteral("http://") + Host() + QStringLiteral("/dovetrail/");
}

HttpReply ScriptedService::Handle(const HttpRequest& request)
{
    HttpReply response;
    const std::string path = request.Path();
    if (path.rfind(kPagesPath, 0) != 0 || path.size() == kPagesPath.size() ||
        path.find('/', kPagesPath.size()) != std::string::npos) {
        response.status = 404;
        return response;
    }
    const QString page = QString::fromStdString(path.substr(kPagesPath.size()));
    // The raw value, still percent-encoded, as the service splits it.
    const std::string& target = request.target;
    const size_t at = target.find("?str=");
    const QStringList fields = at == std::string::npos
                                   ? QStringList()
                                   : DecodeRequestFields(QByteArray::fromStdString(target.substr(at + 5)));
    Reply reply;
    {
        std::unique_lock guard(m_lock);
        m_requests[page].append(fields);
        m_released.wait_for(guard, std::chrono::minutes(1), [&] { return !m_held.contains(page); });
        reply = m_replies.value(page);
    }
    if (!reply) {
        response.status = 404;
        return response;
    }
    response.body = ToGbk(reply(fields)).toStdString();
    return response;
}
