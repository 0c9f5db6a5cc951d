#pragma once

#include "server/http/HttpMessage.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

class Faults;
class GroupIndex;
class HttpFront;
class RequestLog;
class Store;

// The developer's control page (--control): fault switches, the in-use mark, a few figures.
// It changes what the server does, so a web page that the developer happens to open must not
// be able to drive it: it answers POST requests only (a page can make a browser send a GET
// anywhere), from loopback callers, addressed to 127.0.0.1 or localhost (a page that rebinds
// its own host name to 127.0.0.1 still sends that name), and carrying the token that the server
// prints at start in the X-Control-Token header (no other page can know it).
class ControlPage
{
public:
    static constexpr char kTokenHeader[] = "X-Control-Token";

    ControlPage(Faults& faults, Store& store, const GroupIndex& groups, RequestLog& log);
    const QByteArray& Token() const { return m_token; }
    // The figures of open and refused connections come from `front`.
    void ShowConnectionsOf(const HttpFront& front) { m_front = &front; }
    static bool IsControlPath(const std::string& path);
    // A GET or POST to a control path.
    HttpReply Handle(const HttpRequest& request);

private:
    struct Answer
    {
        int status = 200;
        QString text;
    };
    // Nothing when the request may drive the page; otherwise why not.
    std::optional<Answer> Refusal(const HttpRequest& request) const;
    Answer Run(const HttpRequest& request, const QString& command);
    // What the server holds now, one "name value" line each.
    QString Stats() const;

    Faults& m_faults;
    Store& m_store;
    const GroupIndex& m_groups;
    RequestLog& m_log;
    const QByteArray m_token;
    const HttpFront* m_front = nullptr;
};
