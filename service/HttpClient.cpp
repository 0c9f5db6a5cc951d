#include "service/HttpClient.h"

#include "service/Gbk.h"
#include "service/Logging.h"

#include <QUrl>

#include <curl/curl.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

// libcurl is loaded when the first request is made, not at program start: it brings a long
// chain of libraries (TLS, SSH, LDAP, Kerberos, IDN, ...) that the login window does not need,
// and the first request is made on a worker thread while the window is being drawn. curl.h
// gives the functions' types; the package names the library in its dependencies by hand, since
// the build's dependency scan cannot see a library opened by name.
constexpr char kCurlLibrary[] = "libcurl.so.4";

struct CurlApi
{
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;

    bool Loaded() const
    {
        return globalInit && easyInit && easySetopt && easyPerform && easyCleanup && easyReset &&
               easyGetinfo && easyStrerror;
    }
};

// Points `function` at the symbol `name` of `library`, null when it has none.
template <typename F> void Resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
}

CurlApi LoadCurl()
{
    CurlApi api;
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        qCWarning(lcHttp, "%s cannot be loaded: %s; no request can be made", kCurlLibrary, dlerror());
        return api;
    }
    Resolve(library, "curl_global_init", api.globalInit);
    Resolve(library, "curl_easy_init", api.easyInit);
    Resolve(library, "curl_easy_setopt", api.easySetopt);
    Resolve(library, "curl_easy_perform", api.easyPerform);
    Resolve(library, "curl_easy_cleanup", api.easyCleanup);
    Resolve(library, "curl_easy_reset", api.easyReset);
    Resolve(library, "curl_easy_getinfo", api.easyGetinfo);
    Resolve(library, "curl_easy_strerror", api.easyStrerror);
    if (api.Loaded())
        api.globalInit(CURL_GLOBAL_DEFAULT);
    else
        qCWarning(lcHttp, "%s lacks functions the program calls; no request can be made", kCurlLibrary);
    return api;
}

// Loaded and initialised once for the whole process, whichever thread asks first.
const CurlApi& Curl()
{
    static const CurlApi api = LoadCurl();
    return api;
}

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

// Where a request went, for the log: scheme, host, port and page. Never the query, whose fields
// carry enciphered account data (names, password digests, keys).
QString LoggedTarget(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Logs and throws a request that brought no usable reply.
[[noreturn]] void Fail(const QString& url, const std::string& reason)
{
    qCWarning(lcHttp, "GET %s failed: %s", qUtf8Printable(LoggedTarget(url)), reason.c_str());
    throw TransportError(reason);
}

using CurlHandle = std::unique_ptr<CURL, void (*)(CURL*)>;

CurlHandle NewHandle()
{
    const CurlApi& api = Curl();
    if (!api.Loaded())
        throw TransportError(std::string("libcurl (") + kCurlLibrary + ") cannot be loaded");
    CurlHandle curl(api.easyInit(), api.easyCleanup);
    if (!curl)
        throw TransportError("cannot make an HTTP request");
    return curl;
}

// One GET on `curl`, whose options are set afresh, within `limits`.
QString Perform(const CurlApi& api, const CurlHandle& curl, const QString& url, const HttpLimits& limits)
{
    const qint64 maxReplyBytes = limits.maxReplyBytes;
    const QByteArray target = url.toUtf8();
    Body body;
    body.limit = maxReplyBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    api.easySetopt(curl.get(), CURLOPT_URL, target.constData());
    api.easySetopt(curl.get(), CURLOPT_HTTPGET, 1L);
    api.easySetopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 60L);
    // Unless the limits set one, no overall time-out: a request is given up only when it stalls
    // for 30 seconds.
    api.easySetopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easySetopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
    if (limits.totalMs > 0)
        api.easySetopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalMs));
    if (limits.errorStatusFails)
        api.easySetopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    api.easySetopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    api.easySetopt(curl.get(), CURLOPT_WRITEDATA, &body);
    api.easySetopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    api.easySetopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");

    // A reply that announces a body longer than the limit is refused before any of it is read.
    api.easySetopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes));

    const CURLcode code = api.easyPerform(curl.get());
    if (body.tooLong || code == CURLE_FILESIZE_EXCEEDED)
        Fail(url, "the reply is longer than the program takes in");
    if (body.noMemory)
        Fail(url, "no memory for the reply");
    if (code != CURLE_OK)
        Fail(url, errorText[0] ? errorText : api.easyStrerror(code));

    // A page that answers with an error status still hands its body on; the log tells of it.
    long status = 0;
    api.easyGetinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400)
        qCWarning(lcHttp, "GET %s answered with HTTP status %ld", qUtf8Printable(LoggedTarget(url)), status);

    char* contentType = nullptr;
    api.easyGetinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeWithCharset(body.bytes, CharsetOf(contentType));
}

} // namespace

QString CurlHttpClient::Get(const QString& url)
{
    return Perform(Curl(), NewHandle(), url, m_limits);
}

struct CurlSessionHttpClient::Session
{
    CurlHandle curl = NewHandle();
};

CurlSessionHttpClient::CurlSessionHttpClient(qint64 maxReplyBytes)
    : CurlSessionHttpClient(HttpLimits{maxReplyBytes, 0, false})
{}
CurlSessionHttpClient::CurlSessionHttpClient(const HttpLimits& limits) : m_limits(limits) {}
CurlSessionHttpClient::~CurlSessionHttpClient() = default;

QString CurlSessionHttpClient::Get(const QString& url)
{
    if (m_session)
        Curl().easyReset(m_session->curl.get()); // clears the options, keeps the open connection
    else
        m_session = std::make_unique<Session>();
    return Perform(Curl(), m_session->curl, url, m_limits);
}
