#include "tools/DuplicateFilter.h"

#include "tools/LineListWriter.h"
#include "tools/TextFileMerge.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Ranges of at most this many lines are sorted by comparison on an 8-byte key copied into a
// scratch area (16 bytes a line), larger ones are first split by one byte at a time in place.
constexpr qsizetype kLeafLines = 1 << 15;
// Progress is told after at least this many lines have found their place.
constexpr qint64 kProgressStep = 1 << 20;

constexpr std::array<unsigned char, 256> MakeFoldTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return table;
}
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

inline unsigned Fold(char c)
{
    return kFold[static_cast<unsigned char>(c)];
}

// The filter order of two lines that are known to agree (folded) before `from`.
int CompareFrom(const char* a, qsizetype aLength, const char* b, qsizetype bLength, qsizetype from)
{
    const qsizetype common = std::min(aLength, bLength);
    for (qsizetype i = from; i < common; ++i) {
        const unsigned x = Fold(a[i]);
        const unsigned y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (aLength != bLength)
        return aLength < bLength ? -1 : 1;
    return std::memcmp(a, b, static_cast<size_t>(aLength));
}

class Sorter
{
public:
    Sorter(const char* base, qint64 total, ListProgress* progress)
        : m_base(base), m_total(total), m_progress(progress)
    {}

    // Lines in [first, last) agree (folded) on their first `depth` bytes.
    void Sort(LineSpan* first, LineSpan* last, qsizetype depth)
    {
        for (;;) {
            const qsizetype n = last - first;
            if (n <= kLeafLines) {
                SortLeaf(first, last, depth);
                return;
            }
            std::array<qsizetype, 257> count{};
            for (const LineSpan* p = first; p != last; ++p)
                ++count[Bucket(*p, depth)];
            if (count[0] == n) {
                // All end here, equal but for letter case.
                SortByBytes(first, last);
                return;
            }
            const auto largest = std::max_element(count.begin(), count.end()) - count.begin();
            if (count[static_cast<size_t>(largest)] == n) {
                ++depth; // one shared byte more
                continue;
            }
            std::array<LineSpan*, 258> start{};
            start[0] = first;
            for (size_t b = 0; b < 257; ++b)
                start[b + 1] = start[b] + count[b];
            Distribute(start, depth);
            // Recursion only into the smaller ranges keeps the stack shallow; the largest is
            // carried on by this loop.
            SortByBytes(start[0], start[1]);
            for (size_t b = 1; b < 257; ++b) {
                if (b != static_cast<size_t>(largest))
                    Sort(start[b], start[b + 1], depth + 1);
            }
            if (largest == 0)
                return;
            first = start[static_cast<size_t>(largest)];
            last = start[static_cast<size_t>(largest) + 1];
            ++depth;
        }
    }

private:
    struct Keyed
    {
        quint64 key;
        LineSpan span;
    };

    // 0 for a line that ends before `depth`, else its folded byte there plus 1.
    unsigned Bucket(LineSpan span, qsizetype depth) const
    {
        return depth < span.length ? Fold(m_base[span.offset + depth]) + 1 : 0;
    }

    // The folded bytes from `depth` on, 8 of them, as one number; 0 past the end. No line holds
    // a NUL byte, so two keys are equal only for lines of one length or both longer than 8 more.
    quint64 Key(LineSpan span, qsizetype depth) const
    {
        quint64 key = 0;
        const char* line = m_base + span.offset;
        for (qsizetype i = depth; i < depth + 8; ++i)
            key = key << 8 | (i < span.length ? Fold(line[i]) : 0U);
        return key;
    }

    // Moves every line into its bucket's range in place (American flag sort).
    void Distribute(const std::array<LineSpan*, 258>& start, qsizetype depth) const
    {
        std::array<LineSpan*, 257> next{};
        std::copy(start.begin(), start.end() - 1, next.begin());
        for (unsigned b = 0; b < 257; ++b) {
            while (next[b] != start[b + 1]) {
                LineSpan moving = *next[b];
                unsigned k = Bucket(moving, depth);
                while (k != b) {
                    std::swap(moving, *next[k]++);
                    k = Bucket(moving, depth);
                }
                *next[b]++ = moving;
            }
        }
    }

    void SortLeaf(LineSpan* first, LineSpan* last, qsizetype depth)
    {
        const qsizetype n = last - first;
        m_scratch.resize(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            m_scratch[static_cast<size_t>(i)] = {Key(first[i], depth), first[i]};
        const qsizetype from = depth + 8;
        std::sort(m_scratch.begin(), m_scratch.end(), [&](const Keyed& a, const Keyed& b) {
            if (a.key != b.key)
                return a.key < b.key;
            return CompareFrom(m_base + a.span.offset, a.span.length, m_base + b.span.offset, b.span.length,
                               from) < 0;
        });
        for (qsizetype i = 0; i < n; ++i)
            first[i] = m_scratch[static_cast<size_t>(i)].span;
        Placed(n);
    }

    // Lines equal but for letter case: by their bytes.
    void SortByBytes(LineSpan* first, LineSpan* last)
    {
        if (last - first > 1) {
            std::sort(first, last, [&](LineSpan a, LineSpan b) {
                return std::memcmp(m_base + a.offset, m_base + b.offset, a.length) < 0;
            });
        }
        Placed(last - first);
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

bool FilterOrderLess(QByteArrayView a, QByteArrayView b)
{
    return CompareFrom(a.data(), a.size(), b.data(), b.size(), 0) < 0;
}

void SortForFilter(LineList& list, ListProgress* progress)
{
    std::vector<LineSpan>& spans = list.Spans();
    Sorter sorter(list.Bytes().constData(), list.Count(), progress);
    sorter.Sort(spans.data(), spans.data() + spans.size(), 0);
}

FilterResult FilterDuplicates(LineList& list, ListProgress* progress)
{
    QElapsedTimer clock;
    clock.start();
    FilterResult result;
    result.lines = list.Count();
    SortForFilter(list, progress);
    std::vector<LineSpan>& spans = list.Spans();
    const char* const base = list.Bytes().constData();
    const auto kept = std::unique(spans.begin(), spans.end(), [&](LineSpan a, LineSpan b) {
        return a.length == b.length && std::memcmp(base + a.offset, base + b.offset, a.length) == 0;
    });
    result.removed = spans.end() - kept;
    spans.erase(kept, spans.end());
    result.elapsedMs = clock.elapsed();
    return result;
}

void RunDuplicateFilter(const QString& source, DuplicateFilterReport& report)
{
    using End = DuplicateFilterReport::End;
    FilterResult result;
    End end = End::Failed;
    try {
        LineList list = LineList::Read(source);
        result = FilterDuplicates(list);
        const QString chosen = report.ChooseOutputFile();
        if (chosen.isEmpty()) {
            end = End::Cancelled;
        } else {
            WriteLineList(WithTxtExtension(chosen), list);
            end = End::Written;
        }
    } catch (...) {
        // A file that cannot be read or written, or one too large for memory.
        end = End::Failed;
    }
    report.Ended(end, result);
}

QString FilterStatusText(const FilterResult& result)
{
    return QStringLiteral("待过滤数据：%1条，成功删除重复数据：%2条，耗时：%3毫秒")
        .arg(result.lines)
        .arg(result.removed)
        .arg(result.elapsedMs);
}

QString FilterErrorText()
{
    return QStringLiteral("过滤发生了错误，请检查文件中是否有空格？");
}
