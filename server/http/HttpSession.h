#pragma once

#include "server/http/HttpMessage.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <list>
#include <memory>
#include <optional>
#include <string>

class HttpFront;

// One client connection of the HTTP front. It reads one request head, hands the request to a
// worker, writes the reply, and only then reads the next request: a client that sends requests
// without reading the replies finds them waiting in its own socket, and the server holds at
// most one reply for it. Every step runs on the connection's strand, under a deadline.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket&& socket, HttpFront& front, std::string address);
    ~HttpSession();

    void Start();
    // Ends the connection with 503 to make room for another client; a request under way is
    // answered first and the connection closes after it.
    void PushOut();

    const std::string& Address() const { return m_address; }
    // Where the front keeps it among its address's connections; set and read under its lock.
    std::list<HttpSession*>::iterator m_place;
    bool m_counted = false;

private:
    void WaitForRequest();
    void ReadHead();
    void OnHead(boost::beast::error_code error);
    void Dispatch(HttpRequest request, unsigned version, bool keepAlive);
    void Reply(HttpReply reply, bool keepAlive);
    // Answers from the front itself and closes; `allow` for a 405.
    void Refuse(int status, const char* allow = nullptr);
    void Write(bool close, bool linger);
    // After a refusal: what the client still sends is read and dropped for a while, so that
    // closing does not reset the connection before the client has read the reply.
    void Linger(std::size_t drained);
    void Close();
    bool Ended(boost::beast::error_code error);

    boost::beast::tcp_stream m_stream;
    HttpFront& m_front;
    const std::string m_address;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
    boost::beast::http::response<boost::beast::http::string_body> m_response;
    unsigned m_version = 11;
    int m_served = 0;
    bool m_reading = false;
    bool m_pushedOut = false;
};
