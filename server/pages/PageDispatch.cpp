#include "server/pages/PageDispatch.h"

#include "server/http/RequestLog.h"
#include "server/metrics/Metrics.h"
#include "server/metrics/OperatorPages.h"
#include "server/pages/ControlPage.h"
#include "server/pages/Faults.h"
#include "server/pages/RequestFields.h"
#include "server/pages/ServicePages.h"
#include "service/Gbk.h"
#include "service/SqliteDatabase.h"

#include <chrono>
#include <thread>

namespace {

std::string Gbk(const char16_t* text)
{
    return ToGbk(QString::fromUtf16(text)).toStdString();
}

// Neither a status word, nor start-up fields, nor valid GBK.
QByteArray GarbageBody()
{
    return QByteArrayLiteral("\x81\x30\xff\xfe<html>\x80\x80{{}") + QByteArray(16, '\xff') +
           QByteArrayLiteral("\r\n\x01\x02");
}

QString AddressOf(const HttpRequest& request)
{
    return QString::fromStdString(request.remoteAddress);
}

RequestFields FieldsOf(const HttpRequest& request)
{
    const std::optional<QByteArray> raw = RawQueryValue(request.target, QByteArrayLiteral("str"));
    return raw ? RequestFields::FromQueryValue(*raw) : RequestFields(QStringList());
}

const std::string kPagesPath = "/dovetrail/";

// The page a path names, for the metrics: a service page by its lower-case name, the pages at
// the root by theirs without the slash.
int MetricsPageOf(const std::string& path)
{
    if (ControlPage::IsControlPath(path))
        return Metrics::PageIndex("control");
    const std::string name = path.rfind(kPagesPath, 0) == 0 ? path.substr(kPagesPath.size())
                             : path.empty()                 ? path
                                                            : path.substr(1);
    return Metrics::PageIndex(QString::fromStdString(name).toLower().toStdString());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

PageDispatch::PageDispatch(ServicePages& pages, Faults& faults, RequestLog& log, ControlPage* control,
                           Metrics& metrics, OperatorPages* operatorPages)
    : m_pages(pages), m_faults(faults), m_log(log), m_control(control), m_metrics(metrics),
      m_operatorPages(operatorPages)
{
    m_routes = {
        {QStringLiteral("login.asp"),
         [this](const HttpRequest& r) {
             return m_pages.Login(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("getinfo.asp"),
         [this](const HttpRequest& r) {
             return m_pages.Startup(FieldsOf(r));
         }},
        {QStringLiteral("getqun.asp"),
         [this](const HttpRequest& r) {
             return m_pages.GroupPage(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("getqq.asp"),
         [this](const HttpRequest& r) {
             return m_pages.MemberBatch(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("setpass.asp"),
         [this](const HttpRequest& r) {
             return m_pages.ResetPassword(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("reg.asp"),
         [this](const HttpRequest& r) {
             return m_pages.SignUp(FieldsOf(r), AddressOf(r));
         }},
    };
}

bool PageDispatch::TakesPost(const std::string& path) const
{
    return m_control && ControlPage::IsControlPath(path);
}

void PageDispatch::LogRefusal(const std::string& path, int status, const std::string& why)
{
    LogUnserved(path, status, why);
    m_metrics.Refused(MetricsPageOf(path), status);
}

void PageDispatch::LogUnserved(const std::string& path, int status, const std::string& why)
{
    m_log.Write(QString::fromStdString(path.empty() ? std::string("?") : path), {}, status,
                QString::fromStdString(why), 0);
}

HttpReply PageDispatch::Handle(const HttpRequest& request)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string path = request.Path();
    const auto counted = [&](HttpReply reply) {
        m_metrics.Answered(MetricsPageOf(path), reply.status, Seconds(started));
        return reply;
    };
    if (m_control && ControlPage::IsControlPath(path))
        return counted(m_control->Handle(request));
    if (m_operatorPages && OperatorPages::IsOperatorPath(path)) {
        HttpReply reply = m_operatorPages->Handle(request);
        if (reply.status == 403)
            LogUnserved(path, 403, "not an operator's address");
        return counted(std::move(reply));
    }
    if (path == "/getonline") {
        HttpReply reply = Serve(request, QStringLiteral("getonline"), [this](const HttpRequest& r) {
            const std::optional<QByteArray> raw = RawQueryValue(r.target, QByteArrayLiteral("qq"));
            return m_pages.Presence(raw ? RequestFields::DecodeField(*raw) : QString());
        });
        return reply.drop ? reply : counted(std::move(reply));
    }
    // Page names are matched without regard to case, as the service's web server does.
    auto it = m_routes.cend();
    if (path.rfind(kPagesPath, 0) == 0 && path.find('/', kPagesPath.size()) == std::string::npos)
        it = m_routes.constFind(QString::fromStdString(path.substr(kPagesPath.size())).toLower());
    if (it == m_routes.cend()) {
        LogUnserved(path, 404, "no such page");
        HttpReply reply;
        reply.status = 404;
        reply.body = Gbk(u"页面不存在");
        return counted(std::move(reply));
    }
    HttpReply reply = Serve(request, it.key(), *it);
    // A dropped connection had no status to count.
    return reply.drop ? reply : counted(std::move(reply));
}

HttpReply PageDispatch::Serve(const HttpRequest& request, const QString& page, const PageFunction& run)
{
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    const Fault fault = m_faults.Take(page);
    // A switch for tests of the program: it holds this worker, never an I/O thread.
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));

    // A fault replaces the reply: the page does not run, so nothing is charged.
    HttpReply http;
    PageReply reply;
    switch (fault.kind) {
    case Fault::Kind::Drop:
        m_log.Write(page, {}, 0, QStringLiteral("fault: connection dropped"), elapsed());
        http.drop = true;
        return http;
    case Fault::Kind::ServerError:
        http.status = 500;
        reply = {ToGbk(QStringLiteral("服务器内部错误")), {}, QStringLiteral("fault: 500")};
        break;
    case Fault::Kind::EmptyError:
        http.status = 500;
        reply.result = QStringLiteral("fault: empty 500");
        break;
    case Fault::Kind::Garbage:
        reply = {GarbageBody(), {}, QStringLiteral("fault: garbage")};
        break;
    case Fault::Kind::None:
        try {
            reply = run(request);
        } catch (const DatabaseError& error) {
            reply = ServicePages::StoreFailed(page, error);
        } catch (const std::exception& error) {
            http.status = 500;
            reply = {ToGbk(QStringLiteral("服务器内部错误")),
                     {},
                     QStringLiteral("error: %1").arg(QString::fromLocal8Bit(error.what()))};
        }
        break;
    }
    if (fault.delayMs > 0)
        reply.result += QStringLiteral(" (delayed %1 ms)").arg(fault.delayMs);
    http.body = reply.body.toStdString();
    m_log.Write(page, reply.account, http.status, reply.result, elapsed());
    return http;
}
