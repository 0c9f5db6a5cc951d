#pragma once

#include "server/http/HttpExchange.h"
#include "server/http/HttpMessage.h"
#include "server/pages/Faults.h"
#include "server/pages/ServicePages.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>

class ControlPage;
class Metrics;
class OperatorPages;
class RequestLog;
class ServicePages;

// Routes the requests that the HTTP front takes to the service pages below /dovetrail/, the
// presence page at the root, the control page and the operator's pages; applies the fault
// switches, writes the log line and counts each request in the metrics. A request starts on the I/O thread
// that read it: a page that needs no slow work (a search, a member batch or a login whose digest passed
// before, the presence check) is answered there, and a charge's reply goes out once the store has stored it,
// without a thread waiting for that. Slow work goes to the front's workers: a slow hash, a read of the store
// or any call of a store that does not answer from memory, a fault switch's delay, the control page and the
// operator's pages.
class PageDispatch
{
public:
    // `control` is null when the control page is off, `operatorPages` when there are none.
    PageDispatch(ServicePages& pages, Faults& faults, RequestLog& log, ControlPage* control, Metrics& metrics,
                 OperatorPages* operatorPages);

    // On the I/O thread that read the request; never blocks.
    void Answer(const HttpRequest& request, const HttpExchange& exchange);
    // Whether the front takes a POST to `path` (the control page's).
    bool TakesPost(const std::string& path) const;
    // The log line of a request that the front answered itself.
    void LogRefusal(const std::string& path, int status, const std::string& why);

private:
    using PageFunction = std::function<PageReply(const HttpRequest&, PageThread)>;
    using Clock = std::chrono::steady_clock;
    void Serve(const HttpRequest& request, const QString& page, const PageFunction& run,
               Clock::time_point started, const HttpExchange& exchange);
    // Runs `page` on a worker, replies with what it gives and counts it.
    void OnWorker(const HttpRequest& request, Clock::time_point started, const HttpExchange& exchange,
                  std::function<HttpReply(const HttpRequest&)> page);
    // The log line of a request that no page served.
    void LogUnserved(const std::string& path, int status, const std::string& why);
    // The page under `fault`, on `thread`; runs again on a worker what the I/O thread cannot do.
    void Run(const HttpRequest& request, const QString& page, const PageFunction& run, const Fault& fault,
             Clock::time_point started, PageThread thread, const HttpExchange& exchange);
    // Sends the reply (once its charge is stored) and writes the log line, never on the thread
    // that brings the store's answer nor on an I/O thread: a log that blocks must hold neither.
    void Send(HttpReply http, PageReply reply, const QString& page, Clock::time_point started,
              PageThread thread, const HttpExchange& exchange);

    ServicePages& m_pages;
    Faults& m_faults;
    RequestLog& m_log;
    ControlPage* m_control;
    Metrics& m_metrics;
    OperatorPages* m_operatorPages;
    QHash<QString, PageFunction> m_routes; // by lower-case page name
};
