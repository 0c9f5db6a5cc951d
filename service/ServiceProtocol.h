#pragma once

#include "service/HttpClient.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// The two characters the program enciphers at start as its probe; the service checks them.
inline const QString kProbeText = QStringLiteral("MW");

// Fields of a reply. Line breaks always end a field, quotes keep separators inside a field,
// empty fields are dropped.
QStringList SplitReplyFields(const QString& text, QChar separator);
// The text after the n-th start marker up to the next end marker (see the marker rule in the
// implementation for multi-character markers); empty when the end marker does not follow.
QString TextBetween(const QString& text, const QString& start, const QString& end, int n);
// An account name starts with an ASCII letter or "_"; nothing else is examined.
bool IsValidAccountName(const QString& name);

// The start-up and login requests: the user waits for each in the login window, so a service
// that answers a byte at a time, or not at all, may hold it this long in all before the request
// counts as unanswered. Both replies are a few hundred bytes; a service that answers at all does
// so within a second or two, and a slow network within a few more.
inline constexpr qint64 kWaitedRequestTimeLimitMs = 15000;
// The limits of those two requests: the time limit above, the general reply limit.
HttpLimits WaitedRequestLimits();

// One GET; the body for any HTTP status, empty when no reply came back or when the URL does
// not start with "h" (then no request is made). Never throws.
QString HttpGetText(const QString& url);
// The same within `limits`.
QString HttpGetText(const QString& url, const HttpLimits& limits);
QString HttpGetText(HttpClient& client, const QString& url);
// The same, but a transport failure throws TransportError. Used by the search and extraction loops.
QString HttpGetTextOrThrow(HttpClient& client, const QString& url);

// A typed field (keywords, a plain new password, a presence number) as its GBK bytes with
// every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded, so it cannot split the value or
// change the URL.
QString EscapeTypedField(const QString& text);
// base + page + "?str=" + fields joined by ",". Fields must already be in wire form.
QString MakeRequestUrl(const QString& baseUrl, const QString& page, const QStringList& fields);
// The service side of the above: the raw (still percent-encoded) str value split on ","
// first, then each field percent-decoded and read as GBK.
QStringList DecodeRequestFields(const QByteArray& rawValue);
