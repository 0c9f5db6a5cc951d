#include "service/HttpClient.h"

#include "service/Gbk.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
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
    QByteArray body;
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

    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        throw TransportError(errorText[0] ? errorText : curl_easy_strerror(code));

    char* contentType = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeWithCharset(body, CharsetOf(contentType));
}
