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
#include <exception>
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

// A reply of the dispatch itself, for no account.
PageReply Made(const QByteArray& body, const QString& result)
{
    PageReply reply;
    reply.body = body;
    reply.result = result;
    return reply;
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
         [this](const HttpRequest& r, PageThread thread) {
             return m_pages.Login(FieldsOf(r), AddressOf(r), thread);
         }},
        {QStringLiteral("getinfo.asp"),
         [this](const HttpRequest& r, PageThread) {
             return m_pages.Startup(FieldsOf(r));
         }},
        {QStringLiteral("getqun.asp"),
         [this](const HttpRequest& r, PageThread thread) {
             return m_pages.GroupPage(FieldsOf(r), AddressOf(r), thread);
         }},
        {QStringLiteral("getqq.asp"),
         [this](const HttpRequest& r, PageThread thread) {
             return m_pages.MemberBatch(FieldsOf(r), AddressOf(r), thread);
         }},
        {QStringLiteral("setpass.asp"),
         [this](const HttpRequest& r, PageThread thread) {
             return m_pages.ResetPassword(FieldsOf(r), AddressOf(r), thread);
         }},
        {QStringLiteral("reg.asp"),
         [this](const HttpRequest& r, PageThread thread) {
             return m_pages.SignUp(FieldsOf(r), AddressOf(r), thread);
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

void PageDispatch::OnWorker(const HttpRequest& request, Clock::time_point started,
                            const HttpExchange& exchange, std::function<HttpReply(const HttpRequest&)> page)
{
    exchange.OnWorker([this, request, started, exchange, page = std::move(page)] {
        HttpReply reply = page(request);
        m_metrics.Answered(MetricsPageOf(request.Path()), reply.status, Seconds(started));
        exchange.Reply(std::move(reply));
    });
}

void PageDispatch::Answer(const HttpRequest& request, const HttpExchange& exchange)
{
    const auto started = Clock::now();
    const std::string path = request.Path();
    if (m_control && ControlPage::IsControlPath(path)) {
        // It may change an account in the store: a worker's work.
        OnWorker(request, started, exchange, [this](const HttpRequest& r) { return m_control->Handle(r); });
        return;
    }
    if (m_operatorPages && OperatorPages::IsOperatorPath(path)) {
        // The health page asks the store.
        OnWorker(request, started, exchange, [this](const HttpRequest& r) {
            HttpReply reply = m_operatorPages->Handle(r);
            if (reply.status == 403)
                LogUnserved(r.Path(), 403, "not an operator's address");
            return reply;
        });
        return;
    }
    if (path == "/getonline") {
        Serve(
            request, QStringLiteral("getonline"),
            [this](const HttpRequest& r, PageThread) {
                const std::optional<QByteArray> raw = RawQueryValue(r.target, QByteArrayLiteral("qq"));
                return m_pages.Presence(raw ? RequestFields::DecodeField(*raw) : QString());
            },
            started, exchange);
        return;
    }
    // Page names are matched without regard to case, as the service's web server does.
    auto it = m_routes.cend();
    if (path.rfind(kPagesPath, 0) == 0 && path.find('/', kPagesPath.size()) == std::string::npos)
        it = m_routes.constFind(QString::fromStdString(path.substr(kPagesPath.size())).toLower());
    if (it == m_routes.cend()) {
        HttpReply reply;
        reply.status = 404;
        reply.body = Gbk(u"页面不存在");
        m_metrics.Answered(MetricsPageOf(path), reply.status, Seconds(started));
        exchange.Reply(std::move(reply));
        exchange.OnWorker([this, path] { LogUnserved(path, 404, "no such page"); });
        return;
    }
    Serve(request, it.key(), *it, started, exchange);
}

void PageDispatch::Serve(const HttpRequest& request, const QString& page, const PageFunction& run,
                         Clock::time_point started, const HttpExchange& exchange)
{
    const Fault fault = m_faults.Take(page);
    if (fault.delayMs <= 0) {
        Run(request, page, run, fault, started, PageThread::Io, exchange);
        return;
    }
    // A switch for tests of the program: its wait holds a worker, never an I/O thread.
    exchange.OnWorker([this, request, page, run, fault, started, exchange] {
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        Run(request, page, run, fault, started, PageThread::Worker, exchange);
    });
}

void PageDispatch::Run(const HttpRequest& request, const QString& page, const PageFunction& run,
                       const Fault& fault, Clock::time_point started, PageThread thread,
                       const HttpExchange& exchange)
{
    // A fault replaces the reply: the page does not run, so nothing is charged.
    HttpReply http;
    PageReply reply;
    switch (fault.kind) {
    case Fault::Kind::Drop:
        http.drop = true;
        reply.result = QStringLiteral("fault: connection dropped");
        break;
    case Fault::Kind::ServerError:
        http.status = 500;
        reply = Made(ToGbk(QStringLiteral("服务器内部错误")), QStringLiteral("fault: 500"));
        break;
    case Fault::Kind::EmptyError:
        http.status = 500;
        reply.result = QStringLiteral("fault: empty 500");
        break;
    case Fault::Kind::Garbage:
        reply = Made(GarbageBody(), QStringLiteral("fault: garbage"));
        break;
    case Fault::Kind::None:
        try {
            reply = run(request, thread);
        } catch (const DatabaseError& error) {
            reply = ServicePages::StoreFailed(page, error);
        } catch (const std::exception& error) {
            http.status = 500;
            reply = Made(ToGbk(QStringLiteral("服务器内部错误")),
                         QStringLiteral("error: %1").arg(QString::fromLocal8Bit(error.what())));
        }
        if (reply.needsWorker) {
            // Nothing was changed: the page starts again where it may block.
            exchange.OnWorker([this, request, page, run, fault, started, exchange] {
                Run(request, page, run, fault, started, PageThread::Worker, exchange);
            });
            return;
        }
        break;
    }
    if (fault.delayMs > 0)
        reply.result += QStringLiteral(" (delayed %1 ms)").arg(fault.delayMs);
    if (!reply.pending) {
        Send(std::move(http), std::move(reply), page, started, thread, exchange);
        return;
    }
    const std::shared_ptr<PendingCharge> pending = reply.pending;
    pending->Then([this, http = std::move(http), reply = std::move(reply), page, started,
                   exchange](std::exception_ptr error) mutable {
        if (error) {
            // The charge was given back: the page's status word says that nothing was served.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                reply = ServicePages::StoreFailed(page, failure);
            }
        }
        // Maybe on the store's writer, which the log must not hold.
        Send(std::move(http), std::move(reply), page, started, PageThread::Io, exchange);
    });
}

void PageDispatch::Send(HttpReply http, PageReply reply, const QString& page, Clock::time_point started,
                        PageThread thread, const HttpExchange& exchange)
{
    const int status = http.drop ? 0 : http.status;
    // A dropped connection had no status to count.
    if (!http.drop)
        m_metrics.Answered(Metrics::PageIndex(page.toStdString()), status, Seconds(started));
    http.body = reply.body.toStdString();
    exchange.Reply(std::move(http));
    if (!m_log.Enabled())
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const auto write = [this, page, account = reply.account, status, result = reply.result, ms] {
        m_log.Write(page, account, status, result, ms);
    };
    if (thread == PageThread::Worker)
        write();
    else
        exchange.OnWorker(write);
}
