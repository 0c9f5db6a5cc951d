#include "tools/FilterOrder.h"

#include "tools/LineList.h"
#include "tools/ListThreads.h"
#include "tools/MemoryAdvice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Ranges of at most this many lines are sorted by comparison on an 11-byte key copied into a
// scratch area (16 bytes a line, 4 MB); larger ones are first split by two bytes at a time.
constexpr qsizetype kLeafLines = 1 << 18;
// Loops that visit lines out of memory order ask for the line this many steps ahead.
constexpr qsizetype kAhead = 16;
// Progress is told after at least this many lines have found their place.
constexpr qint64 kProgressStep = 1 << 20;

// A byte as the order sees it: ASCII letters folded to upper case; 0 for the end of a line (CR,
// LF, or the NUL after the last byte), which no byte within a line can be, so shorter sorts first.
constexpr std::array<unsigned char, 256> MakeOrderTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    table['\r'] = table['\n'] = table['\0'] = 0;
    return table;
}
constexpr std::array<unsigned char, 256> kOrder = MakeOrderTable();

inline unsigned Order(char c)
{
    return kOrder[static_cast<unsigned char>(c)];
}

// The filter order of two lines (each up to its end) that agree before `from`, neither having
// ended there.
int CompareFrom(const char* a, const char* b, qsizetype from)
{
    for (qsizetype i = from;; ++i) {
        const unsigned x = Order(a[i]);
        const unsigned y = Order(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0) // both end here, equal but for letter case
            return std::memcmp(a, b, static_cast<size_t>(i));
    }
}

// Whether the lines at `a` and `b` are equal byte for byte (either line end counts as the same).
inline bool SameLine(const char* a, const char* b)
{
    qsizetype i = 0;
    while (a[i] == b[i] && !EndsLine(a[i]))
        ++i;
    return EndsLine(a[i]) && EndsLine(b[i]);
}

// Takes out of the sorted `lines` every line equal byte for byte to the one before it; how many
// remain, at the front.
qsizetype RemoveRepeats(const char* base, quint32* lines, qsizetype n)
{
    if (n == 0)
        return 0;
    qsizetype kept = 1;
    for (qsizetype i = 1; i < n; ++i) {
        if (i + kAhead < n)
            __builtin_prefetch(base + lines[i + kAhead]);
        if (!SameLine(base + lines[kept - 1], base + lines[i]))
            lines[kept++] = lines[i];
    }
    return kept;
}

// How many lines have found their place, shared by the sorters of one list.
struct Placement
{
    Placement(qint64 lines, ListProgress* report) : total(lines), progress(report) {}

    const qint64 total;
    ListProgress* const progress;
    std::atomic<qint64> placed{0};
    qint64 reported = 0; // only by the sorter that reports
};

class Sorter
{
public:
    // Only a sorter that `reports` tells the progress, on its own thread.
    Sorter(const char* base, Placement& placement, bool reports)
        : m_base(base), m_placement(placement), m_reports(reports)
    {}

    // Sorts the lines starting at `lines`; `spare` has room for as many.
    void Sort(quint32* lines, quint32* spare, qsizetype n)
    {
        if (n > kLeafLines) {
            std::copy(lines, lines + n, spare);
            SortInto(spare, lines, n, 0);
        } else {
            SortLeaf(lines, lines, n, 0);
        }
    }

    // Sorts into `home` the `n` lines that are in `other` when `inOther`, else in `home`, and
    // takes out their repeats; how many remain, at the front. The lines agree (folded) on their
    // first `depth` bytes and have not ended before, or all have ended there when `ended`.
    // `other` is scratch for as many.
    qsizetype SortGroup(quint32* home, quint32* other, qsizetype n, qsizetype depth, bool inOther, bool ended)
    {
        if (ended || n < 2) {
            if (inOther)
                std::copy(other, other + n, home);
            if (n < 2)
                Placed(n);
            else
                SortByBytes(home, n);
        } else if (n <= kLeafLines) {
            return SortLeaf(inOther ? other : home, home, n, depth, true);
        } else {
            if (!inOther)
                std::copy(home, home + n, other);
            SortInto(other, home, n, depth);
        }
        return RemoveRepeats(m_base, home, n);
    }

    // The two bytes at `depth` as the order sees them; 0 after the line's end.
    unsigned Bucket(quint32 start, qsizetype depth) const
    {
        const char* line = m_base + start + depth;
        const unsigned first = Order(line[0]);
        return first == 0 ? 0 : first << 8 | Order(line[1]);
    }

    // Whether the lines of a bucket have all ended within its two bytes.
    static bool Ends(size_t bucket) { return bucket >> 8 == 0 || (bucket & 0xFF) == 0; }

    static constexpr size_t kBuckets = 1 << 16;

private:
    // A line with the 11 bytes from the depth of its group as the order sees them: 8 in `high`,
    // 3 in the top of `low`, whose lowest byte tells where the line ended, within those 11 or
    // right after them (0 when it goes on), and whether its whole text holds no letter. That byte
    // never decides the order (a line that ends right after the 11 bytes and one that goes on
    // have the same 11); it spares looking at lines that their keys already show to be identical.
    struct Keyed
    {
        quint64 high;
        quint32 low;
        quint32 start;
    };
    static constexpr int kKeyBytes = 11;
    static constexpr quint32 kNoLetter = 0x80;

    // Sorts the `n` lines listed in `from`, which agree (folded) on their first `depth` bytes and
    // have not ended before it, into `to`; `from` is scratch.
    void SortInto(quint32* from, quint32* to, qsizetype n, qsizetype depth)
    {
        for (;;) {
            const std::vector<Range> large = Distribute(from, to, n, depth);
            if (large.empty())
                return;
            // The others are at most half as large, so recursion stays shallow; the largest is
            // carried on by this loop.
            const auto largest = std::max_element(large.begin(), large.end(),
                                                  [](Range x, Range y) { return x.size < y.size; });
            for (auto r = large.begin(); r != large.end(); ++r) {
                if (r == largest)
                    continue;
                std::copy(to + r->first, to + r->first + r->size, from + r->first);
                SortInto(from + r->first, to + r->first, r->size, r->depth);
            }
            const Range next = *largest;
            std::copy(to + next.first, to + next.first + next.size, from + next.first);
            from += next.first;
            to += next.first;
            n = next.size;
            depth = next.depth;
        }
    }

    struct Range
    {
        qsizetype first;
        qsizetype size;
        qsizetype depth; // its lines agree on this many bytes
    };

    // Moves the lines of `from` into `to` grouped by their two bytes at `depth` (after any bytes
    // they all share) and sorts the small groups there; the large ones are left to the caller.
    std::vector<Range> Distribute(const quint32* from, quint32* to, qsizetype n, qsizetype depth)
    {
        std::vector<qsizetype> next(kBuckets);
        for (;;) {
            // A loop of independent loads: the processor has many of these misses under way at once.
            for (qsizetype i = 0; i < n; ++i)
                ++next[Bucket(from[i], depth)];
            const auto all = std::find(next.begin(), next.end(), n);
            if (all == next.end())
                break;
            const auto bucket = all - next.begin();
            if (Ends(static_cast<size_t>(bucket))) {
                std::copy(from, from + n, to);
                SortByBytes(to, n); // all end here
                return {};
            }
            depth += 2; // two shared bytes more
            std::fill(next.begin(), next.end(), 0);
        }
        // Stable, so each group keeps the order of the file and its lines are visited in the
        // order they lie in memory.
        std::vector<qsizetype> first(next.size());
        qsizetype sum = 0;
        for (size_t b = 0; b < next.size(); ++b) {
            first[b] = sum;
            sum += std::exchange(next[b], sum);
        }
        for (qsizetype i = 0; i < n; ++i)
            to[next[Bucket(from[i], depth)]++] = from[i];
        std::vector<Range> large;
        for (size_t b = 0; b < first.size(); ++b) {
            quint32* const group = to + first[b];
            const qsizetype size = next[b] - first[b];
            if (size < 2)
                Placed(size);
            else if (Ends(b))
                SortByBytes(group, size); // all end within these two bytes
            else if (size <= kLeafLines)
                SortLeaf(group, group, size, depth + 2);
            else
                large.push_back({first[b], size, depth + 2});
        }
        return large;
    }

    // Sorts the lines of `from` into `to` (which may be the same) that agree on their first
    // `depth` bytes and have not ended before; with `dropRepeats` only the first of identical
    // lines goes to `to`. How many went there.
    qsizetype SortLeaf(const quint32* from, quint32* to, qsizetype n, qsizetype depth,
                       bool dropRepeats = false)
    {
        m_scratch.resize(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            if (i + kAhead < n)
                __builtin_prefetch(m_base + from[i + kAhead] + depth);
            m_scratch[static_cast<size_t>(i)] = MakeKeyed(from[i], depth);
        }
        std::sort(m_scratch.begin(), m_scratch.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low >> 8 != b.low >> 8)
                return a.low >> 8 < b.low >> 8;
            const quint32 end = a.low & 0x7F;
            if (end == 0 || (a.low & 0xFF) != (b.low & 0xFF))
                return CompareFrom(m_base + a.start, m_base + b.start, depth) < 0;
            // Equal but for letter case, of one length; identical when there is no letter.
            return (a.low & kNoLetter) == 0 &&
                   std::memcmp(m_base + a.start, m_base + b.start, static_cast<size_t>(end - 1)) < 0;
        });
        qsizetype out = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const Keyed& line = m_scratch[static_cast<size_t>(i)];
            if (dropRepeats && i > 0) {
                if (i + kAhead < n)
                    __builtin_prefetch(m_base + m_scratch[static_cast<size_t>(i + kAhead)].start);
                const Keyed& before = m_scratch[static_cast<size_t>(i - 1)];
                // Keys that differ show the lines to differ; keys that show both lines ended
                // within them, of one length and without a letter, show them identical. Only
                // the others need a look at their bytes.
                const bool sameKey = line.high == before.high && line.low == before.low;
                const bool known = (line.low & 0x7F) != 0 && (line.low & kNoLetter) != 0;
                if (sameKey && (known || SameLine(m_base + before.start, m_base + line.start)))
                    continue;
            }
            to[out++] = line.start;
        }
        Placed(n);
        return out;
    }

    Keyed MakeKeyed(quint32 start, qsizetype depth) const
    {
        const char* const line = m_base + start;
        quint64 high = 0;
        quint32 low = 0;
        qsizetype at = depth;
        for (int k = 0; k < kKeyBytes; ++k) {
            const unsigned c = Order(line[at]);
            if (k < 8)
                high = high << 8 | c;
            else
                low = low << 8 | c;
            at += c != 0; // stays on the end
        }
        quint32 tag = 0; // goes on, or too long to say
        if (Order(line[at]) == 0 && at < 0x7F) {
            tag = static_cast<quint32>(at + 1);
            bool letter = false;
            for (qsizetype i = 0; i < at; ++i) {
                const char folded = static_cast<char>(line[i] | 0x20);
                letter = letter || (folded >= 'a' && folded <= 'z');
            }
            if (!letter)
                tag |= kNoLetter;
        }
        return {high, low << 8 | tag, start};
    }

    // Lines equal but for letter case: by their bytes.
    void SortByBytes(quint32* lines, qsizetype n)
    {
        std::sort(lines, lines + n,
                  [&](quint32 a, quint32 b) { return CompareFrom(m_base + a, m_base + b, 0) < 0; });
        Placed(n);
    }

    void Placed(qint64 n)
    {
        const qint64 placed = m_placement.placed.fetch_add(n, std::memory_order_relaxed) + n;
        if (m_reports && placed - m_placement.reported >= kProgressStep) {
            m_placement.reported = placed;
            ReportProgress(m_placement.progress, ListProgress::Phase::Sorting, placed, m_placement.total);
        }
    }

    const char* m_base;
    Placement& m_placement;
    const bool m_reports;
    std::vector<Keyed> m_scratch;
};

// The sort on several threads: the lines are grouped by their first bytes, each thread moving its
// part of them at once, until every group is small enough for one thread; then the threads take
// the groups, largest first, and sort each and take out its repeats, which are all within it.
class SharedSort
{
public:
    SharedSort(const char* base, quint32* lines, quint32* spare, qsizetype n, int threads,
               Placement& placement)
        : m_base(base), m_lines(lines), m_spare(spare), m_n(n), m_threads(threads), m_placement(placement)
    {}

    // The lines that remain, at the front of `lines`.
    qsizetype Run()
    {
        Split(0, m_n, 0, false);
        std::vector<size_t> order(m_groups.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return m_groups[a].size > m_groups[b].size; });
        std::vector<qsizetype> kept(m_groups.size());
        std::atomic<size_t> next{0};
        RunOnThreads(m_threads, [&](int thread) {
            Sorter sorter(m_base, m_placement, thread == 0);
            for (size_t k = next++; k < order.size(); k = next++) {
                const Group& group = m_groups[order[k]];
                quint32* const home = m_lines + group.first;
                kept[order[k]] = sorter.SortGroup(home, m_spare + group.first, group.size, group.depth,
                                                  group.inSpare, group.ended);
            }
        });
        // The groups lie in order: close the gaps their repeats left.
        qsizetype out = 0;
        for (size_t g = 0; g < m_groups.size(); ++g) {
            std::memmove(m_lines + out, m_lines + m_groups[g].first,
                         static_cast<size_t>(kept[g]) * sizeof(quint32));
            out += kept[g];
        }
        return out;
    }

private:
    struct Group
    {
        qsizetype first; // of the whole index
        qsizetype size;
        qsizetype depth; // its lines agree on this many bytes
        bool inSpare;    // where its lines are now
        bool ended;      // all its lines end within `depth`
    };

    // Groups the `n` lines at `first` (in the spare index when `inSpare`, else in the list's) that
    // agree on `depth` bytes, by the next two, into the other index.
    void Split(qsizetype first, qsizetype n, qsizetype depth, bool inSpare)
    {
        const quint32* const from = (inSpare ? m_spare : m_lines) + first;
        quint32* const to = (inSpare ? m_lines : m_spare) + first;
        const Sorter sorter(m_base, m_placement, false);
        const size_t buckets = Sorter::kBuckets;
        // Each thread's count of its part's lines in each bucket; then where it puts them.
        std::vector<quint32> counts(buckets * static_cast<size_t>(m_threads));
        const auto part = [&](int thread) {
            return std::pair(PartBegin(n, thread, m_threads), PartBegin(n, thread + 1, m_threads));
        };
        std::vector<qsizetype> sizes(buckets);
        for (;;) {
            RunOnThreads(m_threads, [&](int thread) {
                quint32* const count = counts.data() + buckets * static_cast<size_t>(thread);
                std::fill(count, count + buckets, 0);
                const auto [begin, end] = part(thread);
                for (qsizetype i = begin; i < end; ++i)
                    ++count[sorter.Bucket(from[i], depth)];
            });
            std::fill(sizes.begin(), sizes.end(), 0);
            for (int thread = 0; thread < m_threads; ++thread) {
                for (size_t b = 0; b < buckets; ++b)
                    sizes[b] += counts[buckets * static_cast<size_t>(thread) + b];
            }
            const auto all = std::find(sizes.begin(), sizes.end(), n);
            if (all == sizes.end())
                break;
            if (Sorter::Ends(static_cast<size_t>(all - sizes.begin()))) {
                m_groups.push_back({first, n, depth, inSpare, true});
                return;
            }
            depth += 2; // two shared bytes more
        }
        // Stable: each thread's lines go after those of the threads before it.
        qsizetype sum = 0;
        for (size_t b = 0; b < buckets; ++b) {
            for (int thread = 0; thread < m_threads; ++thread) {
                quint32& count = counts[buckets * static_cast<size_t>(thread) + b];
                sum += std::exchange(count, static_cast<quint32>(sum));
            }
        }
        RunOnThreads(m_threads, [&](int thread) {
            quint32* const next = counts.data() + buckets * static_cast<size_t>(thread);
            const auto [begin, end] = part(thread);
            for (qsizetype i = begin; i < end; ++i)
                to[next[sorter.Bucket(from[i], depth)]++] = from[i];
        });
        std::vector<quint32>().swap(counts); // not held while the groups are split further
        qsizetype at = 0;
        for (size_t b = 0; b < buckets; ++b) {
            const qsizetype size = sizes[b];
            if (size == 0)
                continue;
            // A group too large for one thread's share is split again by all of them.
            if (!Sorter::Ends(b) && size > kLeafLines && size > m_n / m_threads)
                Split(first + at, size, depth + 2, !inSpare);
            else
                m_groups.push_back({first + at, size, depth + 2, !inSpare, Sorter::Ends(b)});
            at += size;
        }
    }

    const char* m_base;
    quint32* m_lines;
    quint32* m_spare;
    qsizetype m_n;
    int m_threads;
    Placement& m_placement;
    std::vector<Group> m_groups; // in the order of the result
};

} // namespace

qsizetype SortAndRemoveRepeats(LineList& list, ListProgress* progress, int threads)
{
    std::vector<quint32>& starts = list.Starts();
    const qsizetype n = list.Count();
    const char* const base = list.Bytes().constData();
    Placement placement(n, progress);
    // Twice the index at most while it sorts: 8 bytes a line in all.
    const bool shared = threads > 1 && n > 1;
    const size_t spareLines = shared || n > kLeafLines ? static_cast<size_t>(n) : 0;
    const std::unique_ptr<quint32[]> spare(new quint32[spareLines]);
    PreferHugePages(spare.get(), spareLines * sizeof(quint32));
    qsizetype kept = 0;
    if (shared) {
        kept = SharedSort(base, starts.data(), spare.get(), n, threads, placement).Run();
    } else {
        Sorter(base, placement, true).Sort(starts.data(), spare.get(), n);
        kept = RemoveRepeats(base, starts.data(), n);
    }
    starts.resize(static_cast<size_t>(kept));
    return n - kept;
}
