#include "bench/GroupPageLoad.h"

#include "service/FieldCipher.h"
#include "service/ServiceProtocol.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const char16_t* const kKeywords[] = {u"股票",    u"茶叶",      u"考研", u"北京",  u"欢迎",
                                     u"交流 群", u"上海 投资", u"游戏", u"Linux", u"美食"};

constexpr int kClientsPerAddress = 50;

struct ClientResult
{
    std::vector<double> latenciesMs;
    long errors = 0;
};

// libcurl may call this several times for one reply, so it appends. Returning any other count than
// it was given would make curl abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One client: one key for all its requests, as one search command of the program has.
ClientResult RunClient(const LoadTarget& target, int index, int clients, const FieldsFor& fieldsFor,
                       std::chrono::steady_clock::time_point end)
{
    const QString key = MakeRequestKey();
    const int port = target.spread.isEmpty() ? target.port : target.spread[index % target.spread.size()];
    const QString base = QStringLiteral("http://127.0.0.1:%1/dovetrail/").arg(port);
    const QString name = EncipherField(target.account, key);
    const QString digest = Md5Hex(target.password);

    ClientResult result;
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A request that a server leaves unanswered this long is an error, not the end of the run.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10'000L);
    // The server takes 64 connections from one address, so the clients past the first
    // kClientsPerAddress come from further loopback addresses, as many programs would.
    const QByteArray source = "host!127.1.0." + QByteArray::number(index / kClientsPerAddress);
    if (index >= kClientsPerAddress)
        curl_easy_setopt(curl, CURLOPT_INTERFACE, source.constData());
    for (long n = index; std::chrono::steady_clock::now() < end; n += clients) {
        const QString page = target.pageFor ? target.pageFor(n) : target.page;
        const QByteArray url = MakeRequestUrl(base, page, fieldsFor(n, name, digest, key)).toLatin1();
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

} // namespace

// The field order matters to ReplayKey, which blanks places 0, 1 and 6. Step 50 gives keyword 0,
// scope 2, category 4 and offset 200 (50 / 23 = 2).
QStringList GroupPageFields(long n, const QString& name, const QString& digest, const QString& key)
{
    const QString keywords = QString::fromUtf16(kKeywords[n % std::size(kKeywords)]);
    return {name,
            digest,
            EscapeTypedField(keywords),
            QString::number(n % 3),
            QString::number(n % 23),
            QStringLiteral("0"),
            key,
            QString::number((n / 23 % 3) * 100)};
}

// The least common multiple of 10, 3 and 69, so it must change with the size of kKeywords or any
// modulus in GroupPageFields.
long RotationLength()
{
    // Keywords repeat every 10 steps, scope every 3, category every 23, offset every 69.
    return 690;
}

QByteArray ReplayKey(const QStringList& fields)
{
    QStringList shape = fields;
    // Only the eight-field shape has its login fields at these places; other lists are joined
    // whole. Blanked fields keep their commas, so step 0 ends in ",0,0,0,,0".
    if (shape.size() == 8) {
        shape[0].clear();
        shape[1].clear();
        shape[6].clear();
    }
    return shape.join(u',').toLatin1();
}

LoadSummary RunGroupPageLoad(const LoadTarget& target, int clients, double seconds, const FieldsFor& fields)
{
    // One deadline for all clients, fixed before the first thread starts. `fields` is called from
    // all client threads at once, so it must bear that.
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    // Sized before the threads start and never resized, so each can write its slot without a lock.
    std::vector<ClientResult> results(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(
            [&, i] { results[static_cast<size_t>(i)] = RunClient(target, i, clients, fields, end); });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<double> latencies;
    LoadSummary summary;
    for (const ClientResult& result : results) {
        latencies.insert(latencies.end(), result.latenciesMs.begin(), result.latenciesMs.end());
        summary.errors += result.errors;
    }
    summary.requests = latencies.size();
    summary.perSecond = static_cast<double>(latencies.size()) / seconds;
    // Passes a copy, since the vector is needed once more; the next call may move it because the
    // count has already been read.
    summary.p50Ms = Percentile(latencies, 0.50);
    summary.p99Ms = Percentile(std::move(latencies), 0.99);
    return summary;
}

QString Describe(const LoadSummary& summary)
{
    return QStringLiteral("%1 requests, %2 requests/s, p50 %3 ms, p99 %4 ms, errors %5")
        .arg(summary.requests)
        .arg(summary.perSecond, 0, 'f', 0)
        .arg(summary.p50Ms, 0, 'f', 2)
        .arg(summary.p99Ms, 0, 'f', 2)
        .arg(summary.errors);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    // Of 10 values, p 0.50 picks index 5 and p 0.99 index 9; the cap keeps p = 1 on the last
    // value.
    const auto at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

double Median(std::vector<double> values)
{
    return Percentile(std::move(values), 0.5);
}

RoundMedians RunRounds(int rounds, int clients, double seconds, const LoadSide& a, const LoadSide& b)
{
    std::vector<double> throughput;
    std::vector<double> tail;
    std::vector<double> perSecond[2];
    std::vector<double> p99[2];
    RoundMedians medians;
    for (int round = 1; round <= rounds; ++round) {
        LoadSummary first;
        LoadSummary second;
        if (round % 2 == 1) {
            first = RunGroupPageLoad(a.target, clients, seconds, a.fields);
            second = RunGroupPageLoad(b.target, clients, seconds, b.fields);
        } else {
            second = RunGroupPageLoad(b.target, clients, seconds, b.fields);
            first = RunGroupPageLoad(a.target, clients, seconds, a.fields);
        }
        std::printf("round %d: %s  %s\n", round, a.label, qPrintable(Describe(first)));
        std::printf("round %d: %s  %s\n", round, b.label, qPrintable(Describe(second)));
        std::fflush(stdout);
        throughput.push_back(second.perSecond > 0 ? first.perSecond / second.perSecond : 0);
        tail.push_back(second.p99Ms > 0 ? first.p99Ms / second.p99Ms : 0);
        perSecond[0].push_back(first.perSecond);
        perSecond[1].push_back(second.perSecond);
        p99[0].push_back(first.p99Ms);
        p99[1].push_back(second.p99Ms);
        medians.errors += first.errors + second.errors;
    }
    medians.throughput = Median(throughput);
    medians.tail = Median(tail);
    for (int side = 0; side < 2; ++side) {
        medians.perSecond[side] = Median(perSecond[side]);
        medians.p99Ms[side] = Median(p99[side]);
    }
    return medians;
}
