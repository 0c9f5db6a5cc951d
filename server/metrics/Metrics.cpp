#include "server/metrics/Metrics.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

std::uint64_t Nanoseconds(double seconds)
{
    return seconds > 0 ? static_cast<std::uint64_t>(seconds * 1e9) : 0;
}

// A number as the text format writes it: integers plainly, others with enough digits.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

void Head(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Line(std::string& out, const std::string& name, const std::string& labels, const std::string& value)
{
    out += name;
    if (!labels.empty())
        out += '{' + labels + '}';
    out += ' ';
    out += value;
    out += '\n';
}

} // namespace

int Metrics::PageIndex(std::string_view page)
{
    const auto it = std::find(kPages.begin(), kPages.end(), page);
    return static_cast<int>((it == kPages.end() ? kPages.end() - 1 : it) - kPages.begin());
}

void Metrics::Count(int page, int status)
{
    const int index = std::clamp(status, kFirstStatus, kFirstStatus + kStatuses - 1) - kFirstStatus;
    m_pages[static_cast<size_t>(page)].statuses[static_cast<size_t>(index)].fetch_add(1, kRelaxed);
}

void Metrics::Answered(int page, int status, double seconds)
{
    Count(page, status);
    Page& counts = m_pages[static_cast<size_t>(page)];
    const auto bucket =
        std::lower_bound(kLatencyBounds.begin(), kLatencyBounds.end(), seconds) - kLatencyBounds.begin();
    counts.buckets[static_cast<size_t>(bucket)].fetch_add(1, kRelaxed);
    counts.nanoseconds.fetch_add(Nanoseconds(seconds), kRelaxed);
}

void Metrics::Refused(int page, int status)
{
    Count(page, status);
}

void Metrics::Charged(bool members, qint64 taken)
{
    if (taken > 0)
        (members ? m_members : m_groups).fetch_add(static_cast<std::uint64_t>(taken), kRelaxed);
}

void Metrics::StoreCall(double seconds, bool failed)
{
    m_storeCalls.fetch_add(1, kRelaxed);
    m_storeNanoseconds.fetch_add(Nanoseconds(seconds), kRelaxed);
    if (failed)
        m_storeErrors.fetch_add(1, kRelaxed);
}

std::string Metrics::Render(const Sample& sample) const
{
    std::string out;
    out.reserve(16 * 1024);
    Head(out, "dovetrail_requests_total", "counter", "Requests answered, by page and status.");
    for (size_t p = 0; p < kPages.size(); ++p) {
        for (int s = 0; s < kStatuses; ++s) {
            const std::uint64_t count = m_pages[p].statuses[static_cast<size_t>(s)].load(kRelaxed);
            if (count > 0) {
                Line(out, "dovetrail_requests_total",
                     "page=\"" + std::string(kPages[p]) + "\",status=\"" + std::to_string(kFirstStatus + s) +
                         '"',
                     Number(count));
            }
        }
    }
    Head(out, "dovetrail_request_duration_seconds", "histogram",
         "Time a page took on a worker to answer, by page (requests the front refused are not timed).");
    for (size_t p = 0; p < kPages.size(); ++p) {
        const std::string page = "page=\"" + std::string(kPages[p]) + '"';
        std::uint64_t cumulative = 0;
        for (size_t b = 0; b <= kLatencyBounds.size(); ++b) {
            cumulative += m_pages[p].buckets[b].load(kRelaxed);
            const std::string bound = b < kLatencyBounds.size() ? Number(kLatencyBounds[b]) : "+Inf";
            Line(out, "dovetrail_request_duration_seconds_bucket", page + ",le=\"" + bound + '"',
                 Number(cumulative));
        }
        Line(out, "dovetrail_request_duration_seconds_sum", page,
             Number(static_cast<double>(m_pages[p].nanoseconds.load(kRelaxed)) / 1e9));
        Line(out, "dovetrail_request_duration_seconds_count", page, Number(cumulative));
    }
    Head(out, "dovetrail_members_charged_total", "counter", "Members taken from accounts' balances.");
    Line(out, "dovetrail_members_charged_total", {}, Number(m_members.load(kRelaxed)));
    Head(out, "dovetrail_groups_charged_total", "counter", "Groups taken from accounts' balances.");
    Line(out, "dovetrail_groups_charged_total", {}, Number(m_groups.load(kRelaxed)));
    Head(out, "dovetrail_store_calls_total", "counter", "Calls of the store (data file or database).");
    Line(out, "dovetrail_store_calls_total", {}, Number(m_storeCalls.load(kRelaxed)));
    Head(out, "dovetrail_store_errors_total", "counter", "Calls of the store that failed.");
    Line(out, "dovetrail_store_errors_total", {}, Number(m_storeErrors.load(kRelaxed)));
    Head(out, "dovetrail_store_seconds_total", "counter",
         "Time spent in calls of the store, slow hashes included.");
    Line(out, "dovetrail_store_seconds_total", {},
         Number(static_cast<double>(m_storeNanoseconds.load(kRelaxed)) / 1e9));
    Head(out, "dovetrail_connections_open", "gauge", "Client connections open now.");
    Line(out, "dovetrail_connections_open", {}, std::to_string(sample.openConnections));
    Head(out, "dovetrail_connections_refused_total", "counter",
         "Connections turned away or pushed out at a connection cap.");
    Line(out, "dovetrail_connections_refused_total", {}, std::to_string(sample.refusedConnections));
    Head(out, "dovetrail_connections_timed_out_total", "counter", "Connections ended at a deadline.");
    Line(out, "dovetrail_connections_timed_out_total", {}, std::to_string(sample.timedOutConnections));
    Head(out, "dovetrail_reply_bytes_held", "gauge",
         "Bytes of replies held in memory until clients read them.");
    Line(out, "dovetrail_reply_bytes_held", {}, std::to_string(sample.replyBytesHeld));
    if (sample.locksInForce) {
        Head(out, "dovetrail_guess_locks", "gauge",
             "Guessing locks in force: names, addresses, and names for one address.");
        Line(out, "dovetrail_guess_locks", {}, std::to_string(*sample.locksInForce));
    }
    return out;
}
