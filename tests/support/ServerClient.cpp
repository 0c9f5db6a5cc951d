/*
 * Sends requests to the server on one loopback port in two ways. The page methods put their fields
 * into wire form and go through Call, which returns the reply's text; Raw and Send use an HTTP
 * client directly and also give status and content type. Where a page takes enciphered fields, a
 * new key is made for the request and travels with it. Only the port is kept between calls.
 */
#include "tests/support/ServerClient.h"

#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ServiceProtocol.h"

#include <httplib.h>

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
    httplib::Client client("127.0.0.1", m_port);
    // The path goes out as given; encoding it again could change escapes that a test wrote on
    // purpose.
    client.set_url_encode(false);
    client.set_read_timeout(60, 0);
    httplib::Request request;
    request.method = method.toStdString();
    request.path = pathAndQuery.toStdString();
    for (const auto& [name, value] : headers)
        request.set_header(name.toStdString(), value.toStdString());
    RawReply reply;
    const httplib::Result result = client.send(request);
    // No reply leaves `answered` false and the status 0, whereas an error status such as 404 still
    // counts as answered.
    if (!result)
        return reply;
    reply.answered = true;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    // Empty when the reply has no such header.
    reply.contentType = QByteArray::fromStdString(result->get_header_value("Content-Type"));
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
