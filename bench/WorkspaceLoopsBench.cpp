// The group search and member extraction loops against an in-process scripted service, writing
// grid rows into a sink that keeps their cells in one block of text: rows per second through the
// loop, the longest single report step, and the sink's size.

#include "service/HttpClient.h"
#include "workspace/GroupSearchLoop.h"
#include "workspace/MemberExtractionLoop.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageSize = 100;
constexpr int kGroups = 100'000;
constexpr int kBatchSize = 5;
constexpr int kMembersPerGroup = 200;
constexpr int kMembers = 1'000'000;
constexpr int kVariants = 8; // distinct replies, so the loop does not parse one text from cache

QString GroupPageReply(int total, int first)
{
    QString reply = u'{' + QString::number(total) + u'}';
    for (int i = first; i < first + kPageSize; ++i) {
        const QString n = QString::number(i);
        reply += u'{' + QString::number(100000000 + i) + QStringLiteral("*fgf*股票交流群") + n +
                 QStringLiteral("*fgf*短线牛股A股交流，欢迎加入，每日分享行情与操作思路") + n + u'}';
    }
    return reply;
}

QString MemberBatchReply(int seed)
{
    QString reply;
    for (int g = 0; g < kBatchSize; ++g) {
        const QString group = QString::number(100000000 + seed * kBatchSize + g);
        for (int m = 0; m < kMembersPerGroup; ++m) {
            reply += u'{' + QString::number(1000000000LL + seed * 7919 + g * 1000 + m) + u',' +
                     QString::number(m % 3 == 0 ? 1 : 0) + u',' + QString::number(18 + m % 50) + u',' +
                     group + u'}';
        }
    }
    return reply;
}

// Answers each request with the next of a few prebuilt replies, and with `tail` after `count`
// requests (the page past the end of a search).
class PrebuiltService final : public HttpClient
{
public:
    PrebuiltService(std::vector<QString> replies, size_t count, QString tail = {})
        : m_replies(std::move(replies)), m_count(count), m_tail(std::move(tail))
    {}
    QString Get(const QString&) override
    {
        return m_next < m_count ? m_replies[m_next++ % m_replies.size()] : m_tail;
    }

private:
    std::vector<QString> m_replies;
    size_t m_count;
    QString m_tail;
    size_t m_next = 0;
};

// Takes each step's packed rows into grid cells, as the grid model does.
class GridSink
{
public:
    explicit GridSink(int columns) : m_cells(columns) {}

    void Store(int firstRow, GridCells::Blocks&& gridRows, int rowCount)
    {
        const auto start = Clock::now();
        m_cells.PutRows(firstRow, std::move(gridRows));
        rows = rowCount - 1;
        longestStep = std::max(longestStep, Clock::now() - start);
    }

    int rows = 0;
    Clock::duration longestStep{};

private:
    GridCells m_cells;
};

class GroupSink final : public GroupSearchReport, public GridSink
{
public:
    GroupSink() : GridSink(5) {}
    void ShowGroupCount(const QString& text) override { m_panel = text; }
    void WriteGroupPage(GroupPageStep step) override
    {
        Store(step.firstRow, std::move(step.rows), step.rowCount);
        m_panel = step.countText;
    }
    void ShowNotice(const QString&) override {}
    void SearchEnded(const GroupSearchResult&) override {}

private:
    QString m_panel;
};

class MemberSink final : public MemberExtractionReport, public GridSink
{
public:
    MemberSink() : GridSink(4) {}
    void WriteMemberBatch(MemberBatchStep step) override
    {
        Store(step.firstRow, std::move(step.rows), step.rowCount);
        m_panel = step.countText;
    }
    void ShowNotice(const QString&) override {}
    void ExtractionEnded(const MemberExtractionResult&) override {}

private:
    QString m_panel;
};

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Runs `run` on a fresh sink per iteration and reports rows per second (wall clock), the
// longest single report step and the process's peak memory.
template <typename Sink, typename Run> void Measure(benchmark::State& state, int expectedRows, Run run)
{
    double longest = 0;
    for (auto _ : state) {
        Sink sink;
        run(sink);
        if (sink.rows != expectedRows)
            state.SkipWithError("wrong number of rows");
        longest = std::max(longest, Milliseconds(sink.longestStep));
    }
    state.counters["rows/s"] =
        benchmark::Counter(double(expectedRows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["longest_step_ms"] = longest;
    state.counters["peak_MB"] = PeakMegabytes();
}

void GroupSearch(benchmark::State& state)
{
    std::vector<QString> replies;
    for (int v = 0; v < kVariants; ++v)
        replies.push_back(GroupPageReply(kGroups, v * kPageSize));
    const GroupSearchQuery query{QStringLiteral("http://127.0.0.1:18360/dovetrail/"),
                                 QStringLiteral("A1B2"),
                                 QStringLiteral("d"),
                                 QStringLiteral("股票"),
                                 0,
                                 QStringLiteral("19"),
                                 QStringLiteral("0"),
                                 QStringLiteral("K1")};
    Measure<GroupSink>(state, kGroups, [&](GroupSink& sink) {
        PrebuiltService service(replies, kGroups / kPageSize, QStringLiteral("0"));
        std::atomic<bool> stop{false};
        RunGroupSearch(service, query, kPageSize, stop, sink);
    });
}

void MemberExtraction(benchmark::State& state)
{
    std::vector<QString> replies;
    for (int v = 0; v < kVariants; ++v)
        replies.push_back(MemberBatchReply(v));
    const int groups = kMembers / kMembersPerGroup;
    QList<GroupGridRow> rows;
    for (int g = 0; g < groups; ++g)
        rows.append({kTicked, QString::number(100000000 + g)});
    const MemberQuery query{QStringLiteral("http://127.0.0.1:18360/dovetrail/"), QStringLiteral("A1B2"),
                            QStringLiteral("d"), QStringLiteral("K1")};
    Measure<MemberSink>(state, kMembers, [&](MemberSink& sink) {
        PrebuiltService service(replies, size_t(groups / kBatchSize));
        std::atomic<bool> stop{false};
        RunMemberExtraction(service, query, rows, kBatchSize, stop, sink);
    });
}

} // namespace

BENCHMARK(GroupSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(MemberExtraction)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_MAIN();
