#include "server/http/HttpSession.h"

#include "server/http/FrontContext.h"
#include "server/http/ProxyHeader.h"
#include "service/Gbk.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

// From a request's first byte to the end of its head, in all. Every client of the service sends
// its whole request in one packet; a client slower than this is ended without a reply, and one
// that sends a byte now and then gains nothing by it.
constexpr auto kHeadTime = 5s;
// A kept-alive connection with no request under way is ended after this long.
constexpr auto kIdleTime = 5s;
// For writing one reply, in all. The largest replies are member batches: one of demo's size (5
// groups, at most 2,500 members, about 80 KB) takes under 2 s even at 50 KB/s. A client that
// takes longer than this over one reply is not reading it, and its connection is closed.
constexpr auto kReplyTime = 30s;
// A request head (request line and headers). The program's longest request is a member batch,
// whose request line the target limit below bounds; this leaves room for any headers a client
// adds. A longer head is answered 414 (no end of the request line yet) or 400 and closed.
constexpr std::size_t kMaxHead = 16 * 1024;
// The request target: the limit of the HTTP library the server was first built on, which
// clients have met since (a batch can carry about 700 group numbers).
constexpr std::size_t kMaxTarget = 8 * 1024;
// Requests on one kept-alive connection; the client then opens a new one (a handshake per
// hundred requests on loopback), so no connection lives for ever. Each reply tells how many
// are left in its Keep-Alive header.
constexpr int kMaxRequestsPerConnection = 100;
// After a refusal, what the client still sends is read and dropped for this long (or this many
// bytes), so that closing does not reset the connection before it has read the reply.
constexpr auto kLingerTime = 1s;
constexpr std::size_t kLingerBytes = 64 * 1024;
// How much a connection reads at once: enough for the program's requests, which come whole.
constexpr std::size_t kFirstRead = 4 * 1024;

std::string Gbk(const char16_t* text)
{
    return ToGbk(QString::fromUtf16(text)).toStdString();
}

// The text of a reply that the front makes itself.
const std::string& RefusalText(int status)
{
    static const std::string busy = Gbk(u"服务器繁忙");
    static const std::string tooLong = Gbk(u"请求太长");
    static const std::string method = Gbk(u"不支持的请求方法");
    static const std::string body = Gbk(u"不接受请求内容");
    static const std::string bad = Gbk(u"请求无效");
    switch (status) {
    case 503:
        return busy;
    case 414:
        return tooLong;
    case 405:
        return method;
    case 413:
        return body;
    default:
        return bad;
    }
}

// Whether a request head folds a header line onto the next (a line that begins with a space or
// a tab), which RFC 9112 has servers refuse: the parser would join the lines, and a server
// behind or in front of this one might not, so the two would read different requests.
bool FoldsALine(std::string_view head)
{
    for (std::size_t at = head.find('\n'); at != std::string_view::npos && at + 1 < head.size();
         at = head.find('\n', at + 1)) {
        if (head[at + 1] == ' ' || head[at + 1] == '\t')
            return true;
    }
    return false;
}

HttpReply InternalError()
{
    HttpReply reply;
    reply.status = 500;
    reply.body = Gbk(u"服务器内部错误");
    return reply;
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket&& socket, FrontContext& context, ConnectionSlots::Ticket ticket,
                         std::string address, bool fromProxy)
    : m_stream(std::move(socket)), m_context(context), m_ticket(std::move(ticket)),
      m_address(std::move(address)), m_buffer(kMaxHead), m_awaitingProxy(fromProxy), m_fromProxy(fromProxy)
{}

void HttpSession::Start()
{
    // A connection ended at a deadline is reset, so that what the kernel still holds for a
    // client that does not read is dropped at once; the session's own closes are orderly.
    beast::error_code ignored;
    m_stream.socket().set_option(net::socket_base::linger(true, 0), ignored);
    m_ticket.Attach(weak_from_this());
    net::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
}

void HttpSession::PushOut()
{
    net::post(m_stream.get_executor(), [self = shared_from_this()] {
        self->m_pushedOut = true;
        if (self->m_reading)
            self->m_stream.cancel(); // the read ends, and the refusal follows
    });
}

void HttpSession::Cut()
{
    // Reset: what the kernel holds for the connection goes with it.
    net::post(m_stream.get_executor(), [self = shared_from_this()] { self->m_stream.close(); });
}

void HttpSession::Finish()
{
    net::post(m_stream.get_executor(), [self = shared_from_this()] {
        if (self->m_idle)
            self->m_stream.cancel();
    });
}

void HttpSession::WaitForRequest()
{
    m_parser.emplace();
    m_parser->header_limit(kMaxHead);
    m_parser->body_limit(0);
    m_reading = true;
    if (m_awaitingProxy) {
        m_stream.expires_after(kHeadTime);
        ReadProxy();
        return;
    }
    if (m_pushedOut) {
        m_reading = false;
        Refuse(503, "");
        return;
    }
    if (m_buffer.size() > 0) {
        // The next request came with the last one; while the server stops it is still
        // answered, since its client has sent it.
        m_stream.expires_after(kHeadTime);
        ReadHead();
        return;
    }
    if (m_context.stopping) {
        m_reading = false;
        Close();
        return;
    }
    m_idle = true;
    m_stream.expires_after(kIdleTime);
    m_stream.async_read_some(
        m_buffer.prepare(kFirstRead), [self = shared_from_this()](beast::error_code error, std::size_t got) {
            self->m_idle = false;
            self->m_buffer.commit(got);
            if (self->Ended(error))
                return;
            const std::string_view seen(static_cast<const char*>(self->m_buffer.data().data()),
                                        self->m_buffer.size());
            if (std::exchange(self->m_firstBytes, false) && StartsLikeProxyHeader(seen)) {
                self->m_reading = false;
                self->Refuse(400, "PROXY header from an address that is not a trusted proxy");
                return;
            }
            self->m_stream.expires_after(kHeadTime);
            self->ReadHead();
        });
}

void HttpSession::ReadProxy()
{
    const std::string_view seen(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
    const ProxyHeader header = ReadProxyHeader(seen);
    if (header.state == ProxyHeader::State::NeedMore) {
        m_idle = m_buffer.size() == 0;
        m_stream.async_read_some(m_buffer.prepare(kFirstRead),
                                 [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                     self->m_idle = false;
                                     self->m_buffer.commit(got);
                                     if (!self->Ended(error))
                                         self->ReadProxy();
                                 });
        return;
    }
    m_firstBytes = false;
    if (header.state == ProxyHeader::State::Bad) {
        m_reading = false;
        Refuse(400, StartsLikeProxyHeader(seen) ? "malformed PROXY header"
                                                : "no PROXY header from a trusted proxy");
        return;
    }
    m_buffer.consume(header.length);
    m_awaitingProxy = false;
    if (!header.client.empty()) {
        m_address = header.client;
        if (!m_ticket.MoveTo(m_address)) {
            m_reading = false;
            Refuse(503, "");
            return;
        }
    }
    WaitForRequest();
}

void HttpSession::ReadHead()
{
    beast::error_code parsed;
    const std::size_t used = m_parser->put(m_buffer.data(), parsed);
    if (parsed != http::error::need_more) {
        OnHead(parsed, used);
        return;
    }
    // The parser takes a head in only once it has all of it, up to the limit.
    const std::size_t room = m_buffer.max_size() - m_buffer.size();
    m_stream.async_read_some(m_buffer.prepare(std::min(room, kFirstRead)),
                             [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                 self->m_buffer.commit(got);
                                 if (!self->Ended(error))
                                     self->ReadHead();
                             });
}

bool HttpSession::Ended(beast::error_code error)
{
    if (!error)
        return false;
    m_reading = false;
    if (m_pushedOut) {
        Refuse(503, "");
        return true;
    }
    if (error == beast::error::timeout)
        ++m_context.timedOut;
    Close();
    return true;
}

void HttpSession::OnHead(beast::error_code error, std::size_t headBytes)
{
    m_reading = false;
    const http::request<http::empty_body>& head = m_parser->get();
    if (error == http::error::header_limit) {
        // The parser takes the request line in as soon as it is whole.
        const std::string_view seen(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
        const bool lineEnded = !head.target().empty() || seen.find('\n') != std::string_view::npos;
        Refuse(lineEnded ? 400 : 414, lineEnded ? "request head too long" : "request line too long");
        return;
    }
    if (error && error != http::error::body_limit) {
        Refuse(400, "malformed request");
        return;
    }
    const std::string_view headText(static_cast<const char*>(m_buffer.data().data()), headBytes);
    const bool folded = FoldsALine(headText);
    m_buffer.consume(headBytes);
    m_stream.expires_never();
    if (m_pushedOut) {
        Refuse(503, "");
        return;
    }
    // RFC 9112: one Host, and no folded lines, so that every server on the way reads the same request.
    const std::size_t hosts = head.count(http::field::host);
    if (folded || hosts > 1 || (hosts == 0 && head.version() >= 11)) {
        Refuse(400, folded ? "folded header line" : hosts > 1 ? "two Host headers" : "no Host header");
        return;
    }
    const bool announcesBody = error == http::error::body_limit || m_parser->chunked() ||
                               m_parser->content_length().value_or(0) > 0 ||
                               head.count(http::field::transfer_encoding) > 0;
    HttpRequest request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.remoteAddress = m_address;
    request.peerAddress = m_peer;
    request.throughProxy = m_fromProxy;
    const http::verb method = head.method();
    // A request that announces a body is refused before a byte of it is read, and the
    // connection closes, so the body can never be taken for the next request.
    if (request.target.size() > kMaxTarget) {
        Refuse(414, "request line too long");
    } else if (method == http::verb::get) {
        if (announcesBody)
            Refuse(400, "request body refused");
        else
            Dispatch(std::move(request), head.version(), head.keep_alive());
    } else if (method == http::verb::post && m_context.TakesPost(request.Path())) {
        if (announcesBody)
            Refuse(413, "request body refused");
        else
            Dispatch(std::move(request), head.version(), head.keep_alive());
    } else {
        // HEAD included: every page but the presence check charges or changes something, and a
        // HEAD must not run it.
        m_context.LogRefusal(request.Path(), 405, "method refused: " + request.method);
        m_version = head.version();
        Refuse(405, "", "GET");
    }
}

void HttpSession::Dispatch(HttpRequest request, unsigned version, bool keepAlive)
{
    for (const auto& field : m_parser->get())
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    m_version = version;
    ++m_served;
    m_awaitingReply = true;
    m_context.RequestTaken();
    if (m_context.answer) {
        // On this I/O thread: the handler answers at once what needs no slow work, and hands the
        // rest to the workers itself.
        const HttpExchange exchange(shared_from_this(), keepAlive);
        try {
            m_context.answer(request, exchange);
        } catch (const std::exception&) {
            exchange.Reply(InternalError());
        }
        return;
    }
    net::post(m_context.workers, [self = shared_from_this(), request = std::move(request), keepAlive] {
        HttpReply reply;
        try {
            reply = self->m_context.handler(request);
        } catch (const std::exception&) {
            reply = InternalError();
        }
        self->Answer(std::move(reply), keepAlive);
    });
}

void HttpSession::Answer(HttpReply reply, bool keepAlive)
{
    if (!m_awaitingReply.exchange(false))
        return;
    // Runs at once when called on the connection's own thread, else is posted there.
    net::dispatch(m_stream.get_executor(),
                  [self = shared_from_this(), reply = std::move(reply), keepAlive]() mutable {
                      self->Reply(std::move(reply), keepAlive);
                  });
    m_context.RequestAnswered();
}

void HttpSession::RunOnWorker(std::function<void()> work)
{
    net::post(m_context.workers, std::move(work));
}

void HttpSession::Reply(HttpReply reply, bool keepAlive)
{
    if (reply.drop) {
        Close();
        return;
    }
    const bool close = reply.close || !keepAlive || m_pushedOut || m_served >= kMaxRequestsPerConnection ||
                       m_context.stopping;
    m_response = {};
    m_response.version(m_version);
    m_response.result(static_cast<unsigned>(reply.status));
    m_response.set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers)
        m_response.set(name, value);
    m_response.body() = std::move(reply.body);
    Write(close, false);
}

void HttpSession::Refuse(int status, const std::string& why, const char* allow)
{
    if (!why.empty())
        m_context.LogRefusal(PathOf(std::string(m_parser->get().target())), status, why);
    if (status == 503)
        ++m_context.refused;
    m_response = {};
    m_response.version(m_version);
    m_response.result(static_cast<unsigned>(status));
    m_response.set(http::field::content_type, "text/plain; charset=gbk");
    if (allow)
        m_response.set(http::field::allow, allow);
    m_response.body() = RefusalText(status);
    Write(true, true);
}

void HttpSession::Write(bool close, bool linger)
{
    m_response.keep_alive(!close);
    if (!close) {
        const int left = kMaxRequestsPerConnection - m_served;
        m_response.set(http::field::keep_alive,
                       "timeout=" + std::to_string(kIdleTime.count()) + ", max=" + std::to_string(left));
    }
    m_response.prepare_payload();
    m_ticket.Hold(m_response.body().size());
    m_stream.expires_after(kReplyTime);
    http::async_write(m_stream, m_response,
                      [self = shared_from_this(), close, linger](beast::error_code error, std::size_t) {
                          self->m_response = {}; // the reply's bytes are not kept a moment longer
                          self->m_ticket.Hold(0);
                          if (error) {
                              if (error == beast::error::timeout)
                                  ++self->m_context.timedOut;
                              self->Close();
                          } else if (linger) {
                              beast::error_code ignored;
                              self->m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
                              self->m_stream.expires_after(kLingerTime);
                              self->Linger(0);
                          } else if (close) {
                              self->Close();
                          } else {
                              self->WaitForRequest();
                          }
                      });
}

void HttpSession::Linger(std::size_t drained)
{
    m_buffer.clear();
    m_stream.async_read_some(m_buffer.prepare(kFirstRead),
                             [self = shared_from_this(), drained](beast::error_code error, std::size_t got) {
                                 if (error || drained + got > kLingerBytes)
                                     self->Close();
                                 else
                                     self->Linger(drained + got);
                             });
}

void HttpSession::Close()
{
    beast::error_code ignored;
    m_stream.socket().set_option(net::socket_base::linger(false, 0), ignored);
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_stream.close();
}
