#pragma once

#include <string>
#include <utility>
#include <vector>

// The path part of a request target, percent-decoded.
std::string PathOf(const std::string& target);

// A request as the HTTP front hands it to a handler: its head only (no request carries a body).
struct HttpRequest
{
    std::string method;
    std::string target;        // as sent: path and query, still percent-encoded
    std::string remoteAddress; // the client's address, "127.0.0.1" or "::1"
    // The connection's own peer: the client, or the trusted balancer it came through, whose
    // PROXY header named remoteAddress (its own checks name nobody: remoteAddress is then its own).
    std::string peerAddress;
    bool throughProxy = false;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string Path() const;
    // The value of the first header of that name (matched without regard to case); empty if none.
    std::string Header(const std::string& name) const;
};

// What a handler answers.
struct HttpReply
{
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=gbk";
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false; // close the connection after this reply
    bool drop = false;  // close the connection without sending anything
};
