#include "server/HttpFront.h"

#include "server/ControlPage.h"
#include "server/Faults.h"
#include "server/HttpServer.h"
#include "server/RequestFields.h"
#include "server/RequestLog.h"
#include "server/Service.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace {

QByteArray Gbk(const char16_t* text)
{
    return ToGbk(QString::fromUtf16(text));
}

// Neither a status word, nor start-up fields, nor valid GBK.
QByteArray GarbageBody()
{
    return QByteArrayLiteral("\x81\x30\xff\xfe<html>\x80\x80{{}") + QByteArray(16, '\xff') +
           QByteArrayLiteral("\r\n\x01\x02");
}

QString AddressOf(const httplib::Request& request)
{
    return QString::fromStdString(request.remote_addr);
}

RequestFields FieldsOf(const httplib::Request& request)
{
    const std::optional<QByteArray> raw = RawQueryValue(request.target, QByteArrayLiteral("str"));
    return raw ? RequestFields::FromQueryValue(*raw) : RequestFields(QStringList());
}

} // namespace

HttpFront::HttpFront(Service& service, Faults& faults, RequestLog& log, ControlPage* control)
    : m_service(service), m_faults(faults), m_log(log), m_control(control)
{}

void HttpFront::Install(HttpServer& server)
{
    using Request = httplib::Request;
    const QHash<QString, PageFunction> pages = {
        {QStringLiteral("login.asp"),
         [this](const Request& r) {
             return m_service.Login(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("getinfo.asp"),
         [this](const Request& r) {
             return m_service.Startup(FieldsOf(r));
         }},
        {QStringLiteral("getqun.asp"),
         [this](const Request& r) {
             return m_service.GroupPage(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("getqq.asp"),
         [this](const Request& r) {
             return m_service.MemberBatch(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("setpass.asp"),
         [this](const Request& r) {
             return m_service.ResetPassword(FieldsOf(r), AddressOf(r));
         }},
        {QStringLiteral("reg.asp"),
         [this](const Request& r) {
             return m_service.SignUp(FieldsOf(r), AddressOf(r));
         }},
    };

    // Page names are matched without regard to case, as the service's web server does.
    server.Get("/dovetrail/([^/]*)", [this, pages](const Request& request, httplib::Response& response) {
        const QString page = QString::fromStdString(request.matches[1].str()).toLower();
        const auto it = pages.constFind(page);
        if (it == pages.cend()) {
            response.status = 404; // the error handler writes the body and the log line
            return;
        }
        Serve(request, response, page, *it);
    });
    server.Get("/getonline", [this](const Request& request, httplib::Response& response) {
        Serve(request, response, QStringLiteral("getonline"), [this](const Request& r) {
            const std::optional<QByteArray> raw = RawQueryValue(r.target, QByteArrayLiteral("qq"));
            return m_service.Presence(raw ? RequestFields::DecodeField(*raw) : QString());
        });
    });
    if (m_control)
        m_control->Install(server);

    // Every page is a GET, and the control page takes a POST without a body. Anything else is
    // refused before its body is read (the library would read a whole body into memory before
    // routing), and the connection closes after the reply, so the body is never taken for the
    // next request either.
    server.set_pre_routing_handler(
        httplib::Server::HandlerWithResponse([this](const Request& request, httplib::Response& response) {
            if (request.method == "GET" || request.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            const bool control =
                m_control && request.method == "POST" && ControlPage::IsControlPath(request.path);
            const bool body =
                request.has_header("Transfer-Encoding") ||
                (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
            if (control && !body)
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = control ? 413 : 405;
            if (!control)
                response.set_header("Allow", "GET, HEAD");
            HttpServer::CloseAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }));

    // Replies the library makes itself (unknown path, request line too long, bad request) get
    // a short text too; an empty 500 is one of the fault switches and stays empty.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const Request&, httplib::Response& response) {
            if (!response.body.empty() || response.status == 500)
                return httplib::Server::HandlerResponse::Unhandled;
            const QByteArray text = response.status == 404 ? Gbk(u"页面不存在") : Gbk(u"请求无效");
            response.set_content(text.constData(), static_cast<size_t>(text.size()), kContentType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const Request&, httplib::Response& response, std::exception_ptr) {
        const QByteArray text = Gbk(u"服务器内部错误");
        response.status = 500;
        response.set_content(text.constData(), static_cast<size_t>(text.size()), kContentType);
    });
    server.set_logger([this](const Request& request, const httplib::Response& response) {
        if (RequestLog::TakeWrittenHere())
            return;
        QString result = QStringLiteral("refused by the HTTP layer");
        if (response.status == 404)
            result = QStringLiteral("no such page");
        else if (response.status == 405)
            result = QStringLiteral("method refused: ") + QString::fromStdString(request.method);
        else if (response.status == 413)
            result = QStringLiteral("request body refused");
        m_log.Write(QString::fromStdString(request.path.empty() ? std::string("?") : request.path), {},
                    response.status, result, 0);
    });
}

void HttpFront::Serve(const httplib::Request& request, httplib::Response& response, const QString& page,
                      const PageFunction& run)
{
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [started] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    };
    const Fault fault = m_faults.Take(page);
    if (fault.delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));

    // A fault replaces the reply: the page does not run, so nothing is charged.
    PageReply reply;
    int status = 200;
    switch (fault.kind) {
    case Fault::Kind::Drop:
        HttpServer::DropConnection();
        m_log.Write(page, {}, 0, QStringLiteral("fault: connection dropped"), elapsed());
        return;
    case Fault::Kind::ServerError:
        status = 500;
        reply = {Gbk(u"服务器内部错误"), {}, QStringLiteral("fault: 500")};
        break;
    case Fault::Kind::EmptyError:
        status = 500;
        reply.result = QStringLiteral("fault: empty 500");
        break;
    case Fault::Kind::Garbage:
        reply = {GarbageBody(), {}, QStringLiteral("fault: garbage")};
        break;
    case Fault::Kind::None:
        try {
            reply = run(request);
        } catch (const std::exception& error) {
            status = 500;
            reply = {Gbk(u"服务器内部错误"),
                     {},
                     QStringLiteral("error: %1").arg(QString::fromLocal8Bit(error.what()))};
        }
        break;
    }
    if (fault.delayMs > 0)
        reply.result += QStringLiteral(" (delayed %1 ms)").arg(fault.delayMs);
    response.status = status;
    response.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()), kContentType);
    m_log.Write(page, reply.account, status, reply.result, elapsed());
}
