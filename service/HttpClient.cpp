#include "service/HttpClient.h"

#include "service/Gbk.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

struct Body
{
    QByteArray bytes;
    qint64 limit = 0;
    bool tooLong = false;
    bool noMemory = false;
};

// Called by libcurl: nothing may be thrown through it. Taking fewer bytes than offered ends
// the transfer with a write error.
size_t AppendBody(char* data, size_t size, size_t count, void* userdata)
{
    Body& body = *static_cast<Body*>(userdata);
    const size_t bytes = size * count;
    if (static_cast<qint64>(bytes) > body.limit - body.bytes.size()) {
        body.tooLong = true;
        return 0;
    }
    try {
        body.bytes.append(data, static_cast<qsizetype>(bytes));
    } catch (...) {
        body.noMemory = true;
        return 0;
    }
    return bytes;
}

QByteArray CharsetOf(const char* contentType)
{
    if (!contentType)
        return {};
    const QByteArray type(contentType);
    const qsizetype at = type.toLower().indexOf("charset=");
    if (at < 0)
        return {};
    QByteArray name = type.mid(at + 8);
    const qsizetype end = name.indexOf(';');
    if (end >= 0)
        name.truncate(end);
    name = name.trimmed();
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\''))
        name = name.mid(1, name.size() - 2);
    return name;
}

} // namespace

void InitHttp()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString CurlHttpClient::Get(const QString& url)
{
    InitHttp();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw TransportError("cannot make an HTTP request");

    const QByteArray target = url.toUtf8();
    Body body;
    body.limit = m_maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 60L);
    // No overall time-out: a request is given up only when it stalls for 30 seconds.
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");

    // A reply that announces a body longer than the limit is refused before any of it is read.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxReplyBytes));

    const CURLcode code = curl_easy_perform(curl.get());
    if (body.tooLong || code == CURLE_FILESIZE_EXCEEDED)
        throw TransportError("the reply is longer than the program takes in");
    if (body.noMemory)
        throw TransportError("no memory for the reply");
    if (code != CURLE_OK)
        throw TransportError(errorText[0] ? errorText : curl_easy_strerror(code));

    char* contentType = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeWithCharset(body.bytes, CharsetOf(contentType));
}
