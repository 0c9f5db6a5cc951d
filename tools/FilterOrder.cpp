#include "tools/FilterOrder.h"

#include "tools/LineList.h"
#include "tools/MemoryAdvice.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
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

class Sorter
{
public:
    Sorter(const char* base, qint64 total, ListProgress* progress)
        : m_base(base), m_total(total), m_progress(progress)
    {}

    // Sorts the lines starting at `lines`; `spare` has room for as many.
    void Sort(quint32* lines, quint32* spare, qsizetype n)
    {
        if (n > kLeafLines) {
            std::copy(lines, lines + n, spare);
            SortInto(spare, lines, n, 0);
        } else {
            SortLeaf(lines, n, 0);
        }
    }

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

    // The two bytes at `depth` as the order sees them; 0 after the line's end.
    unsigned Bucket(quint32 start, qsizetype depth) const
    {
        const char* line = m_base + start + depth;
        const unsigned first = Order(line[0]);
        return first == 0 ? 0 : first << 8 | Order(line[1]);
    }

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
        std::vector<qsizetype> next(1 << 16);
        for (;;) {
            // A loop of independent loads: the processor has many of these misses under way at once.
            for (qsizetype i = 0; i < n; ++i)
                ++next[Bucket(from[i], depth)];
            const auto all = std::find(next.begin(), next.end(), n);
            if (all == next.end())
                break;
            const auto bucket = all - next.begin();
            if (bucket >> 8 == 0 || (bucket & 0xFF) == 0) {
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
            else if (b >> 8 == 0 || (b & 0xFF) == 0)
                SortByBytes(group, size); // all end within these two bytes
            else if (size <= kLeafLines)
                SortLeaf(group, size, depth + 2);
            else
                large.push_back({first[b], size, depth + 2});
        }
        return large;
    }

    // Sorts in place lines that agree on their first `depth` bytes and have not ended before.
    void SortLeaf(quint32* lines, qsizetype n, qsizetype depth)
    {
        m_scratch.resize(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            if (i + kAhead < n)
                __builtin_prefetch(m_base + lines[i + kAhead] + depth);
            m_scratch[static_cast<size_t>(i)] = MakeKeyed(lines[i], depth);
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
        for (qsizetype i = 0; i < n; ++i)
            lines[i] = m_scratch[static_cast<size_t>(i)].start;
        Placed(n);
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
        m_placed += n;
        if (m_placed - m_reported >= kProgressStep) {
            m_reported = m_placed;
            ReportProgress(m_progress, ListProgress::Phase::Sorting, m_placed, m_total);
        }
    }

    const char* m_base;
    qint64 m_total;
    ListProgress* m_progress;
    qint64 m_placed = 0;
    qint64 m_reported = 0;
    std::vector<Keyed> m_scratch;
};

} // namespace

void SortForFilter(LineList& list, ListProgress* progress)
{
    std::vector<quint32>& starts = list.Starts();
    // Twice the index at most while it sorts: 8 bytes a line in all.
    const size_t spareLines = starts.size() > size_t(kLeafLines) ? starts.size() : 0;
    const std::unique_ptr<quint32[]> spare(new quint32[spareLines]);
    PreferHugePages(spare.get(), spareLines * sizeof(quint32));
    Sorter sorter(list.Bytes().constData(), list.Count(), progress);
    sorter.Sort(starts.data(), spare.get(), list.Count());
}
