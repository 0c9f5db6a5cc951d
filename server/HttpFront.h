#pragma once

#include <QString>

#include <functional>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class AccountStore;
class Faults;
class GroupIndex;
class HttpServer;
class RequestFields;
class RequestLog;
class Service;
struct PageReply;

// Routes HTTP requests to the service pages below /dovetrail/ and the presence page at the
// root, applies the fault switches, writes the log line, and serves the control page.
class HttpFront
{
public:
    HttpFront(Service& service, Faults& faults, RequestLog& log, AccountStore& accounts,
              const GroupIndex& groups, bool controlPage);
    void Install(HttpServer& server);

private:
    using PageFunction = std::function<PageReply(const httplib::Request&)>;
    void Serve(const httplib::Request& request, httplib::Response& response, const QString& page,
               const PageFunction& run);
    void Control(const httplib::Request& request, httplib::Response& response, const QString& command);
    // What the server holds now, one "name value" line each, for the control page.
    QString Stats() const;

    Service& m_service;
    Faults& m_faults;
    RequestLog& m_log;
    AccountStore& m_accounts;
    const GroupIndex& m_groups;
    HttpServer* m_server = nullptr;
    bool m_controlPage;
};
