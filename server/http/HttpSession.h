#pragma once

#include "server/http/ConnectionSlots.h"
#include "server/http/HttpExchange.h"
#include "server/http/HttpMessage.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct FrontContext;

// One client connection of the HTTP front. It reads one request head, hands the request to the
// handler (the answering one on this I/O thread, or the blocking one on a worker), writes the reply, and only
// then reads the next request: a client that sends requests without reading the replies finds them waiting in
// its own socket, and the server holds at most one reply for it. Every step runs on the connection's strand,
// under a deadline. The connection's slot among the server's connections is the ticket it holds.
class HttpSession : public std::enable_shared_from_this<HttpSession>, public SlotHolder, public ExchangeTarget
{
public:
    // `fromProxy`: the peer is a trusted balancer, whose PROXY header names the client.
    HttpSession(boost::asio::ip::tcp::socket&& socket, FrontContext& context, ConnectionSlots::Ticket ticket,
                std::string address, bool fromProxy);

    void Start();
    // The reply to the request under way, from any thread (see HttpExchange); a second reply to
    // one request is dropped.
    void Answer(HttpReply reply, bool keepAlive) override;
    void RunOnWorker(std::function<void()> work) override;
    void PushOut() override;
    void Cut() override;
    void Finish() override;

private:
    void WaitForRequest();
    void ReadProxy();
    // Parses the buffered bytes, reading more until the head is whole.
    void ReadHead();
    // `headBytes` of the buffer are the head, once it is whole.
    void OnHead(boost::beast::error_code error, std::size_t headBytes);
    void Dispatch(HttpRequest request, unsigned version, bool keepAlive);
    void Reply(HttpReply reply, bool keepAlive);
    // Answers from the front itself and closes; `why` for the log, `allow` for a 405.
    void Refuse(int status, const std::string& why, const char* allow = nullptr);
    void Write(bool close, bool linger);
    // After a refusal: what the client still sends is read and dropped for a while, so that
    // closing does not reset the connection before the client has read the reply.
    void Linger(std::size_t drained);
    void Close();
    bool Ended(boost::beast::error_code error);

    boost::beast::tcp_stream m_stream;
    FrontContext& m_context;
    ConnectionSlots::Ticket m_ticket;
    const std::string m_peer;
    std::string m_address; // the client's: the peer's, or the one a trusted balancer named
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
    boost::beast::http::response<boost::beast::http::string_body> m_response;
    unsigned m_version = 11;
    int m_served = 0;
    bool m_awaitingProxy;
    bool m_fromProxy;
    bool m_firstBytes = true; // nothing has come on the connection yet
    bool m_reading = false;
    bool m_idle = false; // waiting for a request that has not begun
    bool m_pushedOut = false;
    std::atomic<bool> m_awaitingReply{false}; // a request was handed on and is not answered yet
};
