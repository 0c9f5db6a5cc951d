// Load on dovetrail-server: N concurrent clients request group pages for S seconds over
// loopback, each on its own kept-alive connection, and the run reports requests per second,
// p50/p99 latency and errors. Starts its own server on a temporary data file unless --port
// names a running one.
//
//   bench_server_load [--seconds 30] [--clients 20] [--demo-groups 20000]
//                     [--port P --account NAME:PASSWORD]

#include "tests/support/ServerProcess.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Settings
{
    int seconds = 30;
    int clients = 20;
    int demoGroups = 20000;
    int port = 0;
    QString account = QStringLiteral("bench");
    QString password = QStringLiteral("bench123");
};

struct ClientResult
{
    std::vector<double> latenciesMs;
    long errors = 0;
};

size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One client: the search fields of one command (one key), then page after page over a mix of
// keywords, categories and offsets.
ClientResult RunClient(const Settings& settings, int index, std::chrono::steady_clock::time_point end)
{
    static const char16_t* const kKeywords[] = {u"股票",    u"茶叶",      u"考研", u"北京",  u"欢迎",
                                                u"交流 群", u"上海 投资", u"游戏", u"Linux", u"美食"};
    const QString key = MakeRequestKey();
    const QString base = QStringLiteral("http://127.0.0.1:%1/dovetrail/").arg(settings.port);
    const QString name = EncipherField(settings.account, key);
    const QString digest = Md5Hex(settings.password);

    ClientResult result;
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    for (long n = index; std::chrono::steady_clock::now() < end; n += settings.clients) {
        const QString keywords = QString::fromUtf16(kKeywords[n % std::size(kKeywords)]);
        const QStringList fields = {name,
                                    digest,
                                    EscapeTypedField(keywords),
                                    QString::number(n % 3),
                                    QString::number(n % 23),
                                    QStringLiteral("0"),
                                    key,
                                    QString::number((n / 23 % 3) * 100)};
        const QByteArray url = MakeRequestUrl(base, QStringLiteral("getqun.asp"), fields).toLatin1();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        body.clear();
        const auto started = std::chrono::steady_clock::now();
        const CURLcode code = curl_easy_perform(curl);
        result.latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        const bool listOrNothing = (!body.empty() && body.front() == '{') || body == "0";
        if (code != CURLE_OK || status != 200 || !listOrNothing)
            ++result.errors;
    }
    curl_easy_cleanup(curl);
    return result;
}

double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())))];
}

bool ParseArguments(const QStringList& args, Settings& settings)
{
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == QStringLiteral("--seconds"))
            settings.seconds = value.toInt();
        else if (option == QStringLiteral("--clients"))
            settings.clients = value.toInt();
        else if (option == QStringLiteral("--demo-groups"))
            settings.demoGroups = value.toInt();
        else if (option == QStringLiteral("--port"))
            settings.port = value.toInt();
        else if (option == QStringLiteral("--account")) {
            settings.account = value.section(u':', 0, 0);
            settings.password = value.section(u':', 1);
        } else
            return false;
    }
    return args.size() % 2 == 1 && settings.seconds > 0 && settings.clients > 0 && settings.demoGroups > 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Settings settings;
    if (!ParseArguments(app.arguments(), settings)) {
        std::fprintf(stderr, "usage: bench_server_load [--seconds S] [--clients N] [--demo-groups N] "
                             "[--port P --account NAME:PASSWORD]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);

    QTemporaryDir dir;
    std::unique_ptr<ServerProcess> server;
    if (settings.port == 0) {
        server = std::make_unique<ServerProcess>(QStringLiteral(MIRROWBY_BIN_DIR),
                                                 dir.filePath(QStringLiteral("bench.sqlite")),
                                                 dir.filePath(QStringLiteral("server.log")));
        QElapsedTimer started;
        started.start();
        const QString account =
            QStringLiteral("%1:%2:2000000000:2000000000:100:5").arg(settings.account, settings.password);
        if (!server->Start({QStringLiteral("--quiet"), QStringLiteral("--threads"),
                            QString::number(settings.clients + 8), QStringLiteral("--demo-groups"),
                            QString::number(settings.demoGroups), QStringLiteral("--account"), account})) {
            std::fprintf(stderr, "server did not start: %s\n", qPrintable(server->Error()));
            return 1;
        }
        settings.port = server->Port();
        std::printf("server with %d demo groups ready after %lld ms\n", settings.demoGroups,
                    static_cast<long long>(started.elapsed()));
    }

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(settings.seconds);
    std::vector<ClientResult> results(static_cast<size_t>(settings.clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < settings.clients; ++i)
        threads.emplace_back([&, i] { results[static_cast<size_t>(i)] = RunClient(settings, i, end); });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<double> latencies;
    long errors = 0;
    for (const ClientResult& result : results) {
        latencies.insert(latencies.end(), result.latenciesMs.begin(), result.latenciesMs.end());
        errors += result.errors;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("group pages: %d clients, %d s: %zu requests, %.0f requests/s, p50 %.2f ms, p99 %.2f ms, "
                "errors %ld\n",
                settings.clients, settings.seconds, latencies.size(),
                static_cast<double>(latencies.size()) / settings.seconds, Percentile(latencies, 0.50),
                Percentile(latencies, 0.99), errors);
    if (server && server->Stop() != 0) {
        std::fprintf(stderr, "server did not stop cleanly\n");
        return 1;
    }
    return errors == 0 ? 0 : 1;
}
