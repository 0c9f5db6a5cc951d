#pragma once

#include <httplib.h>

#include <string>

struct HttpConnection;

// What the HTTP library reads and writes while it handles one request. It reads only the
// request's head, which the connection has already received whole: a request body is never
// read (the front refuses every method that has one), so nothing a client sends can make the
// library wait or buffer. Small writes are gathered, so that a reply goes out in one call, with
// a time limit for a client that does not take it.
class RequestStream : public httplib::Stream
{
public:
    RequestStream(const HttpConnection& connection, size_t headLength);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

    // Sends what was gathered; false when the client did not take it in time or is gone.
    bool Flush();

private:
    // Sends both parts in order (either may be empty).
    bool Send(const char* first, size_t firstSize, const char* second, size_t secondSize);

    const HttpConnection& m_connection;
    size_t m_headLength;
    size_t m_read = 0;
    std::string m_out;
    bool m_failed = false;
};
