#pragma once

#include <QtGlobal>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The server's figures for an operator's monitoring, rendered in the Prometheus text format by
// GET /metrics. Every figure is a lock-free counter: the pages, the front and the store add to
// them from any thread, and a scrape reads them without stopping anyone.
class Metrics
{
public:
    // The pages counted by name; every other path counts as "other", so that no client can add
    // series of its own.
    static constexpr std::array<std::string_view, 11> kPages = {
        "login.asp", "getinfo.asp", "getqun.asp", "getqq.asp", "setpass.asp", "reg.asp",
        "getonline", "metrics",     "healthz",    "control",   "other"};
    // The upper bounds of the latency histogram's buckets, in seconds: from a search answered
    // from the index (well under a millisecond) to a page held by a fault's delay.
    static constexpr std::array<double, 14> kLatencyBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                              0.1,    0.25,  0.5,    1,     2.5,  5,     10};

    // The index in kPages of a page's lower-case name, "other" for any name not there.
    static int PageIndex(std::string_view page);

    // A request that a page (or the front, with no time) answered with `status`.
    void Answered(int page, int status, double seconds);
    void Refused(int page, int status);
    void Charged(bool members, qint64 taken);
    // A call of the store and how long it took; `failed` when it threw.
    void StoreCall(double seconds, bool failed);

    // What a scrape reads from elsewhere at that moment.
    struct Sample
    {
        int openConnections = 0;
        long refusedConnections = 0;
        long timedOutConnections = 0;
        qint64 replyBytesHeld = 0;
        std::optional<qint64> locksInForce; // none when the store did not answer
    };
    std::string Render(const Sample& sample) const;

private:
    // Statuses from 100 to 599, the only ones HTTP has.
    static constexpr int kFirstStatus = 100;
    static constexpr int kStatuses = 500;

    struct Page
    {
        std::array<std::atomic<std::uint64_t>, kStatuses> statuses{};
        std::array<std::atomic<std::uint64_t>, kLatencyBounds.size() + 1> buckets{}; // the last: above all
        std::atomic<std::uint64_t> nanoseconds{0};
    };
    void Count(int page, int status);

    std::array<Page, kPages.size()> m_pages{};
    std::atomic<std::uint64_t> m_members{0};
    std::atomic<std::uint64_t> m_groups{0};
    std::atomic<std::uint64_t> m_storeCalls{0};
    std::atomic<std::uint64_t> m_storeErrors{0};
    std::atomic<std::uint64_t> m_storeNanoseconds{0};
};
