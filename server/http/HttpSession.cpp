#include "server/http/HttpSession.h"

#include "server/http/HttpFront.h"
#include "service/Gbk.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <string_view>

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
// How much an idle connection reads at once, to learn that a request has begun.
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

const char* Why(int status)
{
    switch (status) {
    case 503:
        return "pushed out to make room for another address";
    case 414:
        return "request line too long";
    case 405:
        return "method refused";
    case 413:
        return "request body refused";
    default:
        return "malformed request";
    }
}

bool IsParseError(const beast::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_method).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

} // namespace

HttpSession::HttpSession(net::ip::tcp::socket&& socket, HttpFront& front, std::string address)
    : m_stream(std::move(socket)), m_front(front), m_address(std::move(address)), m_buffer(kMaxHead)
{}

HttpSession::~HttpSession()
{
    m_front.Leave(*this);
}

void HttpSession::Start()
{
    // A connection ended at a deadline is reset, so that what the kernel still holds for a
    // client that does not read is dropped at once; the session's own closes are orderly.
    beast::error_code ignored;
    m_stream.socket().set_option(net::socket_base::linger(true, 0), ignored);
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

void HttpSession::WaitForRequest()
{
    m_parser.emplace();
    m_parser->header_limit(kMaxHead);
    m_parser->body_limit(0);
    m_reading = true;
    if (m_buffer.size() > 0) {
        ReadHead(); // the next request came with the last one
        return;
    }
    m_stream.expires_after(kIdleTime);
    m_stream.async_read_some(m_buffer.prepare(kFirstRead),
                             [self = shared_from_this()](beast::error_code error, std::size_t got) {
                                 self->m_buffer.commit(got);
                                 if (!self->Ended(error))
                                     self->ReadHead();
                             });
}

void HttpSession::ReadHead()
{
    m_stream.expires_after(kHeadTime);
    http::async_read_header(
        m_stream, m_buffer, *m_parser,
        [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHead(error); });
}

bool HttpSession::Ended(beast::error_code error)
{
    if (!error)
        return false;
    m_reading = false;
    if (m_pushedOut) {
        Refuse(503);
        return true;
    }
    if (error == beast::error::timeout)
        m_front.TimedOut();
    Close();
    return true;
}

void HttpSession::OnHead(beast::error_code error)
{
    const http::request<http::empty_body>& head = m_parser->get();
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        m_reading = false;
        // The parser takes the request line in as soon as it is whole.
        const std::string_view seen(static_cast<const char*>(m_buffer.data().data()), m_buffer.size());
        const bool lineEnded = !head.target().empty() || seen.find('\n') != std::string_view::npos;
        Refuse(lineEnded ? 400 : 414);
        return;
    }
    // The parser knows the length and chunking only once the whole head is in; before that
    // (a deadline or a parse error) nothing was announced that it could tell.
    const bool headDone = m_parser->is_header_done();
    const bool announcesBody =
        error == http::error::body_limit ||
        (headDone && (m_parser->chunked() || m_parser->content_length().value_or(0) > 0)) ||
        head.count(http::field::transfer_encoding) > 0;
    if (error && error != http::error::body_limit) {
        if (IsParseError(error)) {
            m_reading = false;
            Refuse(400);
        } else {
            Ended(error);
        }
        return;
    }
    m_reading = false;
    m_stream.expires_never();
    if (m_pushedOut) {
        Refuse(503);
        return;
    }
    HttpRequest request;
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    request.remoteAddress = m_address;
    const http::verb method = head.method();
    // A request that announces a body is refused before a byte of it is read, and the
    // connection closes, so the body can never be taken for the next request.
    if (request.target.size() > kMaxTarget) {
        Refuse(414);
    } else if (method == http::verb::get) {
        if (announcesBody)
            Refuse(400);
        else
            Dispatch(std::move(request), head.version(), head.keep_alive());
    } else if (method == http::verb::post && m_front.m_config.takesPost &&
               m_front.m_config.takesPost(request.Path())) {
        if (announcesBody)
            Refuse(413);
        else
            Dispatch(std::move(request), head.version(), head.keep_alive());
    } else {
        // HEAD included: every page but the presence check charges or changes something, and a
        // HEAD must not run it.
        m_front.LogRefusal(request.Path(), 405, "method refused: " + request.method);
        m_version = head.version();
        Refuse(405, "GET");
    }
}

void HttpSession::Dispatch(HttpRequest request, unsigned version, bool keepAlive)
{
    for (const auto& field : m_parser->get())
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    m_version = version;
    ++m_served;
    net::post(m_front.m_workers, [self = shared_from_this(), request = std::move(request), keepAlive] {
        HttpReply reply;
        try {
            reply = self->m_front.m_config.handler(request);
        } catch (const std::exception&) {
            reply.status = 500;
            reply.body = Gbk(u"服务器内部错误");
        }
        net::post(self->m_stream.get_executor(), [self, reply = std::move(reply), keepAlive]() mutable {
            self->Reply(std::move(reply), keepAlive);
        });
    });
}

void HttpSession::Reply(HttpReply reply, bool keepAlive)
{
    if (reply.drop) {
        Close();
        return;
    }
    const bool close = reply.close || !keepAlive || m_pushedOut || m_served >= kMaxRequestsPerConnection;
    m_response = {};
    m_response.version(m_version);
    m_response.result(static_cast<unsigned>(reply.status));
    m_response.set(http::field::content_type, reply.contentType);
    for (const auto& [name, value] : reply.headers)
        m_response.set(name, value);
    m_response.body() = std::move(reply.body);
    Write(close, false);
}

void HttpSession::Refuse(int status, const char* allow)
{
    if (status != 405 && status != 503)
        m_front.LogRefusal(PathOf(std::string(m_parser->get().target())), status, Why(status));
    if (status == 503)
        m_front.Refused();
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
    m_stream.expires_after(kReplyTime);
    m_front.m_replyBytes += static_cast<long long>(m_response.body().size());
    http::async_write(m_stream, m_response,
                      [self = shared_from_this(), close, linger](beast::error_code error, std::size_t) {
                          self->m_front.m_replyBytes -=
                              static_cast<long long>(self->m_response.body().size());
                          self->m_response = {}; // the reply's bytes are not kept a moment longer
                          if (error) {
                              if (error == beast::error::timeout)
                                  self->m_front.TimedOut();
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
