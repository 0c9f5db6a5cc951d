#pragma once

// Requests to dovetrail-server built the way the program builds them: the core's cipher, digest
// and request URL, sent with the core's HTTP GET; plus a raw client for status and headers.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

struct RawReply
{
    bool answered = false; // false: no reply at all (refused, dropped)
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

class ServerClient
{
public:
    ServerClient() = default;
    explicit ServerClient(int port);

    // One page, fields already in wire form, through the core's HTTP GET (as the program sends).
    QString Call(const QString& page, const QStringList& fields) const;
    // Any path and query, sent as they are: a GET, or for the control page (/control/...) a
    // POST with the token of the server that ServerProcess started on this port.
    RawReply Raw(const QByteArray& pathAndQuery) const;
    // Any method, path and query, with exactly the headers given besides the library's own
    // (a Host header given replaces the library's).
    RawReply Send(const QByteArray& method, const QByteArray& pathAndQuery,
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {}) const;

    static QStringList LoginFields(const QString& name, const QString& password, const QString& key);
    QString Login(const QString& name, const QString& password) const;
    QString GroupPageReply(const QString& name, const QString& password, const QString& keywords, int scope,
                           int category, int subcategory, qint64 offset) const;
    QString MemberReply(const QString& name, const QString& password, const QStringList& groups) const;
    QString SignUp(const QString& name, const QString& password, const QString& question,
                   const QString& answer) const;
    QString ResetPassword(const QString& name, const QString& question, const QString& answer,
                          const QString& newPassword) const;
    QString Presence(const QByteArray& escapedNumber) const;
    // Sets a fault switch through the control page; true when accepted.
    bool SetFault(const QString& rule) const;

private:
    int m_port = 0;
};
