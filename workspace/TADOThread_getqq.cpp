#include "workspace/TADOThread_getqq.h"

#include "service/HttpClient.h"
#include "workspace/ResultsJournal.h"
#include "workspace/WorkerHttp.h"

namespace {

// A batch of many large groups brings tens of thousands of members; appending them in one step
// would hold the UI thread for long. They go over in slices of this many rows, in order.
constexpr int kSliceRows = 4096;

} // namespace

TADOThread_getqq::TADOThread_getqq(const MemberQuery& query, const QList<GroupGridRow>& rows,
                                   qint32 batchSize, std::shared_ptr<std::atomic<bool>> stop, quint64 run,
                                   ExtractionSteps& window, QObject* context,
                                   std::shared_ptr<ResultsJournal> journal)
    : WorkerThread(context), m_query(query), m_rows(rows), m_batchSize(batchSize), m_stop(std::move(stop)),
      m_run(run), m_window(window), m_journal(std::move(journal))
{
    start();
}

TADOThread_getqq::~TADOThread_getqq() = default;

void TADOThread_getqq::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    // Throws nothing and always ends with the end step.
    RunMemberExtraction(*http, m_query, m_rows, m_batchSize, *m_stop, *this);
}

void TADOThread_getqq::WaitUntilKept()
{
    if (m_kept.valid())
        m_kept.get();
}

void TADOThread_getqq::BatchArrived(int firstRow, const QString& reply)
{
    WaitUntilKept();
    m_kept = m_journal->WriteMemberReply(m_run, firstRow, reply);
}

void TADOThread_getqq::WriteMemberBatch(MemberBatchStep step)
{
    WaitUntilKept();
    // Each slice carries the count of the rows written up to its end.
    for (MemberBatchStep& slice : SliceMemberBatch(std::move(step), kSliceRows)) {
        const int size = slice.Size();
        Step([&] {
            if (m_window.WriteMemberBatch(m_run, std::move(slice)))
                m_written += size;
        });
    }
}

void TADOThread_getqq::ShowNotice(const QString& text)
{
    Step([&] { m_window.ShowExtractionNotice(m_run, text); });
}

void TADOThread_getqq::ExtractionEnded(const MemberExtractionResult& result)
{
    WaitUntilKept();
    Step([&] { m_window.ExtractionEnded(m_run, m_written, result.groupsMissed); });
}
