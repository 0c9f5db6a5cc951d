#include "tests/support/ServerClient.h"

#include "tests/support/RawConnection.h"
#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

#include <algorithm>

namespace {

// How long a raw request waits for the whole reply: the server's slowest pages (a held fault
// switch, a store that waits for its database) answer well within it.
constexpr int kReplyWaitMs = 60'000;

} // namespace

ServerClient::ServerClient(int port) : m_port(port) {}

QString ServerClient::Call(const QString& page, const QStringList& fields) const
{
    const QString base = QStringLiteral("http://127.0.0.1:%1/dovetrail/").arg(m_port);
    return HttpGetText(MakeRequestUrl(base, page, fields));
}

RawReply ServerClient::Raw(const QByteArray& pathAndQuery) const
{
    // The path alone decides: "/control/fault" becomes a POST with a token, anything else a plain
    // GET without one.
    if (!pathAndQuery.startsWith("/control/"))
        return Send("GET", pathAndQuery);
    return Send("POST", pathAndQuery, {{"X-Control-Token", ServerProcess::ControlTokenFor(m_port)}});
}

RawReply ServerClient::Send(const QByteArray& method, const QByteArray& pathAndQuery,
                            const QList<std::pair<QByteArray, QByteArray>>& headers) const
{
    QByteArray request = method + ' ' + pathAndQuery + " HTTP/1.1\r\n";
    bool hostGiven = false;
    for (const auto& [name, value] : headers) {
        hostGiven = hostGiven || name.compare("Host", Qt::CaseInsensitive) == 0;
        request += name + ": " + value + "\r\n";
    }
    if (!hostGiven)
        request += "Host: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    request += "Connection: close\r\n\r\n";

    RawReply reply;
    RawConnection connection(m_port);
    for (qsizetype sent = 0; sent < request.size();) {
        const qint64 now = connection.SendSome(request.mid(sent));
        if (now < 0)
            return reply;
        sent += now;
    }
    connection.Receive(kReplyWaitMs);
    const QByteArray& received = connection.Received();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (connection.Status() == 0 || headEnd < 0)
        return reply;
    reply.answered = true;
    reply.status = connection.Status();
    qsizetype length = received.size() - headEnd - 4;
    for (const QByteArray& line : received.left(headEnd).split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-type")
            reply.contentType = value;
        else if (name == "content-length")
            length = std::min(length, value.toLongLong());
    }
    reply.body = received.mid(headEnd + 4, length);
    return reply;
}

// The key in the last field must be the one that enciphered the name. Taking it as a parameter
// lets a test build the same fields again.
QStringList ServerClient::LoginFields(const QString& name, const QString& password, const QString& key)
{
    return {EncipherField(name, key), Md5Hex(password), key};
}

QString ServerClient::Login(const QString& name, const QString& password) const
{
    return Call(QStringLiteral("Login.asp"), LoginFields(name, password, MakeRequestKey()));
}

// The fields are told apart by position: here the key comes seventh, between the subcategory and
// the offset. The keywords are only escaped, not enciphered.
QString ServerClient::GroupPageReply(const QString& name, const QString& password, const QString& keywords,
                                     int scope, int category, int subcategory, qint64 offset) const
{
    const QString key = MakeRequestKey();
    return Call(QStringLiteral("getqun.asp"),
                {EncipherField(name, key), Md5Hex(password), EscapeTypedField(keywords),
                 QString::number(scope), QString::number(category), QString::number(subcategory), key,
                 QString::number(offset)});
}

QString ServerClient::MemberReply(const QString& name, const QString& password,
                                  const QStringList& groups) const
{
    const QString key = MakeRequestKey();
    // The groups follow the key, so their number can vary; with none, the request has just three
    // fields.
    return Call(QStringLiteral("getqq.asp"),
                QStringList{EncipherField(name, key), Md5Hex(password), key} + groups);
}

QString ServerClient::SignUp(const QString& name, const QString& password, const QString& question,
                             const QString& answer) const
{
    const QString key = MakeRequestKey();
    // One key serves the name, the question and the answer, so it is made once and sent once.
    return Call(QStringLiteral("Reg.asp"), {EncipherField(name, key), Md5Hex(password),
                                            EncipherField(question, key), EncipherField(answer, key), key});
}

// The new password goes as escaped text, unlike the MD5 digest in the other requests, and the old
// one is not needed: the question and answer take its place.
QString ServerClient::ResetPassword(const QString& name, const QString& question, const QString& answer,
                                    const QString& newPassword) const
{
    const QString key = MakeRequestKey();
    return Call(QStringLiteral("setpass.asp"),
                {EncipherField(name, key), EncipherField(question, key), EncipherField(answer, key),
                 EscapeTypedField(newPassword), key});
}

// The number must already be percent-escaped, as it is put into the URL unchanged. It is filled in
// last, because a later arg would take an escape such as %31 for a place marker.
QString ServerClient::Presence(const QByteArray& escapedNumber) const
{
    return HttpGetText(QStringLiteral("http://127.0.0.1:%1/getonline?qq=%2")
                           .arg(m_port)
                           .arg(QString::fromLatin1(escapedNumber)));
}

bool ServerClient::SetFault(const QString& rule) const
{
    // Encoding keeps the rule one query value: "a b" is sent as "a%20b", and an & cannot start a
    // second parameter.
    const RawReply reply = Raw("/control/fault?rule=" + rule.toUtf8().toPercentEncoding());
    return reply.answered && reply.status == 200;
}
