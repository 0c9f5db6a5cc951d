#pragma once

#include "tests/support/LoopbackServer.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The service's pages on a loopback port, on the server's own HTTP front, answering what a test
// scripts: a fixed GBK reply or a function of the request's decoded fields, per page below
// /dovetrail/. Unscripted pages answer 404 with no body. Every request is kept; a page can be
// held, so that its caller waits.
class ScriptedService
{
public:
    using Reply = std::function<QString(const QStringList& fields)>;

    ScriptedService();
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    void SetReply(const QString& page, const QString& reply);
    void SetReply(const QString& page, Reply reply);
    // While held, requests for `page` wait (up to a minute) before they are answered.
    void Hold(const QString& page);
    void Release(const QString& page);

    // The decoded fields of each request for `page`, oldest first.
    QList<QStringList> Requests(const QString& page) const;
    int RequestCount(const QString& page) const;

    // host:port, as the settings name the service.
    QString Host() const;
    QString BaseUrl() const;

private:
    HttpReply Handle(const HttpRequest& request);

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    QMap<QString, Reply> m_replies;
    QMap<QString, QList<QStringList>> m_requests;
    QStringList m_held;
    std::unique_ptr<LoopbackServer> m_http; // last: stopped first, while the scripts still exist
};
