#pragma once

#include "server/http/HttpMessage.h"

#include <QHash>
#include <QString>

#include <functional>

class ControlPage;
class Faults;
class Metrics;
class OperatorPages;
class RequestLog;
class ServicePages;
struct PageReply;

// Routes the requests that the HTTP front takes to the service pages below /dovetrail/, the
// presence page at the root, the control page and the operator's pages; applies the fault
// switches, writes the log line and counts each request in the metrics. Runs on the front's
// worker threads: a page may hash, sleep or wait for the data file.
class PageDispatch
{
public:
    // `control` is null when the control page is off, `operatorPages` when there are none.
    PageDispatch(ServicePages& pages, Faults& faults, RequestLog& log, ControlPage* control, Metrics& metrics,
                 OperatorPages* operatorPages);

    HttpReply Handle(const HttpRequest& request);
    // Whether the front takes a POST to `path` (the control page's).
    bool TakesPost(const std::string& path) const;
    // The log line of a request that the front answered itself.
    void LogRefusal(const std::string& path, int status, const std::string& why);

private:
    using PageFunction = std::function<PageReply(const HttpRequest&)>;
    HttpReply Serve(const HttpRequest& request, const QString& page, const PageFunction& run);
    // The log line of a request that no page served.
    void LogUnserved(const std::string& path, int status, const std::string& why);

    ServicePages& m_pages;
    Faults& m_faults;
    RequestLog& m_log;
    ControlPage* m_control;
    Metrics& m_metrics;
    OperatorPages* m_operatorPages;
    QHash<QString, PageFunction> m_routes; // by lower-case page name
};
