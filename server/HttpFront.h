#pragma once

#include <QString>

#include <functional>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class ControlPage;
class Faults;
class HttpServer;
class RequestFields;
class RequestLog;
class Service;
struct PageReply;

// Routes HTTP requests to the service pages below /dovetrail/ and the presence page at the
// root, applies the fault switches, writes the log line, and refuses what no page takes.
class HttpFront
{
public:
    static constexpr char kContentType[] = "text/plain; charset=gbk";

    // `control` is null when the control page is off.
    HttpFront(Service& service, Faults& faults, RequestLog& log, ControlPage* control);
    void Install(HttpServer& server);

private:
    using PageFunction = std::function<PageReply(const httplib::Request&)>;
    void Serve(const httplib::Request& request, httplib::Response& response, const QString& page,
               const PageFunction& run);

    Service& m_service;
    Faults& m_faults;
    RequestLog& m_log;
    ControlPage* m_control;
};
