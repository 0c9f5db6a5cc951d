#include "service/ServiceProtocol.h"

#include "service/Gbk.h"
#include "service/HttpClient.h"

QStringList SplitReplyFields(const QString& text, QChar separator)
{
    QStringList fields;
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
        while (i < length && (text[i] == u'\r' || text[i] == u'\n'))
            ++i;
        if (i >= length)
            break;
        const qsizetype start = i;
        QChar quote;
        while (i < length) {
            const QChar c = text[i];
            // Only the character that opened a quotation closes it. The quotes stay in the field:
            // a,"b,c",,d split on commas gives a, "b,c" and d, the empty field being dropped at
            // the length check.
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == separator || c == u'\r' || c == u'\n') {
                break;
            }
            ++i;
        }
        if (i > start)
            fields.append(text.mid(start, i - start));
        ++i; // past the character that ended the field
    }
    return fields;
}

// Each of the n steps removes the text through the first character of the next start marker,
// so with a marker longer than one character the next search starts inside the previous one.
QString TextBetween(const QString& text, const QString& start, const QString& end, int n)
{
    QString rest = text;
    if (!start.isEmpty()) {
        for (int k = 0; k < n; ++k) {
            // For the text a[[X]] with markers [[ and ]] and n = 1, the cut leaves [X]]; the part
            // before the end marker is [X, and dropping the start marker's remaining character
            // gives X.
            const qsizetype at = rest.indexOf(start);
            if (at >= 0)
                rest.remove(0, at + 1);
        }
    }
    const qsizetype stop = end.isEmpty() ? -1 : rest.indexOf(end);
    if (stop < 0)
        return {};
    QString result = rest.left(stop);
    result.remove(0, std::max<qsizetype>(start.size() - 1, 0));
    return result;
}

bool IsValidAccountName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const char16_t c = name.front().unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

namespace {

bool StartsWithH(const QString& url)
{
    return !url.isEmpty() && (url.front() == u'h' || url.front() == u'H');
}

} // namespace

QString HttpGetText(const QString& url)
{
    CurlHttpClient client;
    return HttpGetText(client, url);
}

HttpLimits WaitedRequestLimits()
{
    HttpLimits limits;
    limits.totalMs = kWaitedRequestTimeLimitMs;
    return limits;
}

QString HttpGetText(const QString& url, const HttpLimits& limits)
{
    CurlHttpClient client(limits);
    return HttpGetText(client, url);
}

QString HttpGetText(HttpClient& client, const QString& url)
{
    // The empty result does not distinguish a transport failure from an empty body; callers that
    // must know use HttpGetTextOrThrow.
    try {
        return HttpGetTextOrThrow(client, url);
    } catch (const TransportError&) {
        return {};
    }
}

QString HttpGetTextOrThrow(HttpClient& client, const QString& url)
{
    if (!StartsWithH(url))
        return {};
    return client.Get(url);
}

QString EscapeTypedField(const QString& text)
{
    return QString::fromLatin1(ToGbk(text).toPercentEncoding());
}

QString MakeRequestUrl(const QString& baseUrl, const QString& page, const QStringList& fields)
{
    return baseUrl + page + QStringLiteral("?str=") + fields.join(u',');
}

QStringList DecodeRequestFields(const QByteArray& rawValue)
{
    QStringList fields;
    // Splitting first keeps an escaped comma inside its field: a%2Cb,c gives "a,b" and "c".
    for (const QByteArray& raw : rawValue.split(','))
        fields.append(FromGbk(QByteArray::fromPercentEncoding(raw)));
    return fields;
}
