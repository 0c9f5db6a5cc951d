#include "tools/DuplicateFilter.h"

#include "service/Logging.h"
#include "tools/FilterOrder.h"
#include "tools/LineListWriter.h"
#include "tools/ListThreads.h"
#include "tools/TextFileMerge.h"

#include <QElapsedTimer>

FilterResult FilterDuplicates(LineList& list, ListProgress* progress, int threads)
{
    QElapsedTimer clock;
    clock.start();
    FilterResult result;
    result.lines = list.Count();
    result.removed = SortAndRemoveRepeats(list, progress, threads);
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
        LineList list = LineList::Read(source, ListCores());
        const int threads = ListThreads(list.Bytes().size());
        result = FilterDuplicates(list, nullptr, threads);
        const QString chosen = report.ChooseOutputFile();
        if (chosen.isEmpty()) {
            end = End::Cancelled;
        } else {
            WriteLineList(WithTxtExtension(chosen), list, nullptr, threads);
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
