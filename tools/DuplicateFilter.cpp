#include "tools/DuplicateFilter.h"

#include "service/Logging.h"
#include "tools/FilterOrder.h"
#include "tools/LineListWriter.h"
#include "tools/TextFileMerge.h"

#include <QElapsedTimer>

namespace {

// The walk visits lines out of memory order: it asks for the line this many steps ahead.
constexpr qsizetype kAhead = 16;

} // namespace

FilterResult FilterDuplicates(LineList& list, ListProgress* progress)
{
    QElapsedTimer clock;
    clock.start();
    FilterResult result;
    result.lines = list.Count();
    SortForFilter(list, progress);
    // Identical lines are next to each other now: keep the first of each run.
    std::vector<quint32>& starts = list.Starts();
    const qsizetype n = list.Count();
    qsizetype kept = 0;
    QByteArrayView previous;
    for (qsizetype i = 0; i < n; ++i) {
        if (i + kAhead < n)
            __builtin_prefetch(list.Bytes().constData() + starts[static_cast<size_t>(i + kAhead)]);
        const QByteArrayView line = list.LineAt(starts[static_cast<size_t>(i)]);
        if (i > 0 && line == previous)
            continue;
        starts[static_cast<size_t>(kept++)] = starts[static_cast<size_t>(i)];
        previous = line;
    }
    result.removed = n - kept;
    starts.resize(static_cast<size_t>(kept));
    result.elapsedMs = clock.elapsed();
    return result;
}

void RunDuplicateFilter(const QString& source, DuplicateFilterReport& report)
{
    using End = DuplicateFilterReport::End;
    FilterResult result;
    QString failure;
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
    } catch (const ListFileError& error) {
        if (error.kind() == ListFileError::Kind::TooLarge)
            failure = ListFileErrorMessage(error);
        end = End::Failed;
    } catch (...) {
        // A file too large for memory (one that cannot be read or written is logged as it fails).
        qCWarning(lcTools, "the duplicate filter could not finish %s: not enough memory",
                  qUtf8Printable(source));
        end = End::Failed;
    }
    report.Ended(end, result, failure);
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
