#pragma once

#include "server/http/HttpMessage.h"

#include <QHash>
#include <QString>

#include <functional>

class ControlPage;
class Faults;
class RequestLog;
class ServicePages;
struct PageReply;

// Routes the requests that the HTTP front takes to the service pages below /dovetrail/, the
// presence page at the root and the control page; applies the fault switches and writes the
// log line. Runs on the front's worker threads: a page may hash, sleep or wait for the data file.
class PageDispatch
{
public:
    // `control` is null when the control page is off.
    PageDispatch(ServicePages& pages, Faults& faults, RequestLog& log, ControlPage* control);

    HttpReply Handle(const HttpRequest& request);
    // Whether the front takes a POST to `path` (the control page's).
    bool TakesPost(const std::string& path) const;
    // The log line of a request that the front answered itself.
    void LogRefusal(const std::string& path, int status, const std::string& why);

private:
    using PageFunction = std::function<PageReply(const HttpRequest&)>;
    HttpReply Serve(const HttpRequest& request, const QString& page, const PageFunction& run);

    ServicePages& m_pages;
    Faults& m_faults;
    RequestLog& m_log;
    ControlPage* m_control;
    QHash<QString, PageFunction> m_routes; // by lower-case page name
};
