#include "workspace/TADOThread_getqq.h"

#include "service/HttpClient.h"
#include "workspace/WorkerHttp.h"
#include "workspace/WorkspaceStatus.h"

// Carries every call of the extraction loop over to the UI thread and waits for it there.
class TADOThread_getqq::Forward final : public MemberExtractionReport
{
public:
    explicit Forward(TADOThread_getqq& worker) : m_worker(worker) {}

    // A batch of many large groups brings tens of thousands of members; appending them in one
    // step would hold the UI thread for long. They go over in slices, in order, each with the
    // count of the rows written so far.
    void WriteMemberBatch(MemberBatchStep step) override
    {
        for (MemberBatchStep& slice : SliceMemberBatch(std::move(step), kSliceRows))
            m_worker.Step([&] { m_worker.m_report->WriteMemberBatch(std::move(slice)); });
    }
    void ShowNotice(const QString& text) override
    {
        m_worker.Step([&] { m_worker.m_report->ShowNotice(text); });
    }
    void ExtractionEnded(const MemberExtractionResult& result) override
    {
        m_worker.Step([&] { m_worker.m_report->ExtractionEnded(result); });
    }

private:
    static constexpr int kSliceRows = 4096;

    TADOThread_getqq& m_worker;
};

TADOThread_getqq::TADOThread_getqq(const MemberQuery& query, const QList<GroupGridRow>& rows,
                                   qint32 batchSize, std::shared_ptr<std::atomic<bool>> stop,
                                   std::unique_ptr<MemberExtractionReport> report, QObject* context,
                                   JournalTicket journal)
    : WorkerThread(context), m_query(query), m_rows(rows), m_batchSize(batchSize), m_stop(std::move(stop)),
      m_journal(std::move(journal)), m_report(std::move(report))
{
    start();
}

TADOThread_getqq::~TADOThread_getqq() = default;

void TADOThread_getqq::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    Forward forward(*this);
    // Each page or batch is kept before the window gets it.
    JournalingExtractionReport report(forward, m_journal);
    // Throws nothing and always ends with the end step.
    RunMemberExtraction(*http, m_query, m_rows, m_batchSize, *m_stop, report);
}
