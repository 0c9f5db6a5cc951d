#include "server/pages/ControlPage.h"

#include "server/accounts/SecretHash.h"
#include "server/http/HttpFront.h"
#include "server/http/RequestLog.h"
#include "server/pages/Faults.h"
#include "server/pages/GroupIndex.h"
#include "server/pages/RequestFields.h"
#include "server/store/Store.h"
#include "service/Gbk.h"

#include <QRegularExpression>

namespace {

bool IsLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The host part of a Host header, without its port, in lower case.
QString HostName(const std::string& header)
{
    const QString host = QString::fromStdString(header).trimmed().toLower();
    const qsizetype colon = host.lastIndexOf(u':');
    return colon < 0 ? host : host.left(colon);
}

// A query parameter percent-decoded as UTF-8; the library's own parsing cuts values at every "=".
QString Parameter(const HttpRequest& request, const char* name)
{
    const std::optional<QByteArray> raw = RawQueryValue(request.target, QByteArray(name));
    return raw ? QString::fromUtf8(QByteArray::fromPercentEncoding(*raw)) : QString();
}

} // namespace

ControlPage::ControlPage(Faults& faults, Store& store, const GroupIndex& groups, RequestLog& log)
    : m_faults(faults), m_store(store), m_groups(groups), m_log(log), m_token(NewSalt().toHex())
{}

bool ControlPage::IsControlPath(const std::string& path)
{
    return path.rfind("/control/", 0) == 0;
}

HttpReply ControlPage::Handle(const HttpRequest& request)
{
    static const QRegularExpression command(QStringLiteral("^/control/([a-z-]+)$"));
    const QString path = QString::fromStdString(request.Path());
    Answer answer{405, QStringLiteral("the control page takes POST only")};
    HttpReply reply;
    if (request.method == "POST") {
        const std::optional<Answer> refusal = Refusal(request);
        const QRegularExpressionMatch match = command.match(path);
        if (refusal)
            answer = *refusal;
        else if (!match.hasMatch())
            answer = {404, QStringLiteral("no such control page")};
        else
            answer = Run(request, match.captured(1));
    } else {
        reply.headers.emplace_back("Allow", "POST");
    }
    reply.status = answer.status;
    reply.body = ToGbk(answer.text).toStdString();
    m_log.Write(path, {}, answer.status, answer.text.section(u'\n', 0, 0), 0);
    return reply;
}

std::optional<ControlPage::Answer> ControlPage::Refusal(const HttpRequest& request) const
{
    if (!IsLoopback(request.remoteAddress))
        return Answer{403, QStringLiteral("the control page answers loopback callers only")};
    const QString host = HostName(request.Header("Host"));
    if (host != u"127.0.0.1" && host != u"localhost")
        return Answer{403,
                      QStringLiteral("the control page answers requests to 127.0.0.1 or localhost only")};
    if (!SameBytes(QByteArray::fromStdString(request.Header(kTokenHeader)), m_token))
        return Answer{403, QStringLiteral("the control page needs the token printed at start in %1")
                               .arg(QLatin1StringView(kTokenHeader))};
    return std::nullopt;
}

ControlPage::Answer ControlPage::Run(const HttpRequest& request, const QString& command)
{
    if (command == u"fault") {
        QString error;
        const auto parsed = Faults::Parse(Parameter(request, "rule"), &error);
        if (!parsed)
            return {400, error};
        m_faults.Set(parsed->first, parsed->second);
        return {200, m_faults.Describe()};
    }
    if (command == u"clear") {
        m_faults.Clear();
        return {200, m_faults.Describe()};
    }
    if (command == u"faults")
        return {200, m_faults.Describe()};
    if (command == u"stats")
        return {200, Stats()};
    if (command == u"account") {
        const QString inUse = Parameter(request, "in_use");
        if ((inUse == u"0" || inUse == u"1") && m_store.SetInUse(Parameter(request, "name"), inUse == u"1"))
            return {200, QStringLiteral("OK")};
        return {400, QStringLiteral("account?name=NAME&in_use=0|1 with a known name")};
    }
    return {404, QStringLiteral(
                     "control pages: fault?rule=RULE, clear, faults, stats, account?name=NAME&in_use=0|1")};
}

QString ControlPage::Stats() const
{
    const GroupIndex::CacheUse cache = m_groups.CacheInUse();
    const HttpFront::Counts connections = m_front ? m_front->ConnectionCounts() : HttpFront::Counts{};
    return QStringLiteral("search-cache-searches %1\nsearch-cache-bytes %2\nconnections %3\n"
                          "connections-refused %4\nconnections-timed-out %5\nconnections-cut %6\n"
                          "reply-bytes-held %7\nslow-hashes %8\n")
        .arg(cache.searches)
        .arg(cache.bytes)
        .arg(connections.open)
        .arg(connections.refused)
        .arg(connections.timedOut)
        .arg(connections.cut)
        .arg(connections.replyBytes)
        .arg(SlowHashCount());
}
