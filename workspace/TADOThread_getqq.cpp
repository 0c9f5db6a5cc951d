#include "workspace/TADOThread_getqq.h"

#include "service/HttpClient.h"
#include "workspace/ReplyRecords.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"
#include "workspace/WorkerHttp.h"
#include "workspace/WorkspaceStatus.h"

class TADOThread_getqq::Report final : public MemberExtractionReport
{
public:
    explicit Report(TADOThread_getqq& worker) : m_worker(worker) {}

    // A batch of many large groups brings tens of thousands of members; appending them in one
    // step would hold the UI thread for long. They go into the grid in slices, in order, each
    // with the count of the rows written so far.
    void WriteMemberBatch(const MemberBatchStep& step) override
    {
        const int size = int(step.records.size());
        if (size <= kSliceRows) {
            WriteSlice(step);
            return;
        }
        for (int first = 0; first < size; first += kSliceRows) {
            MemberBatchStep slice;
            slice.firstRow = step.firstRow + first;
            slice.records = step.records.mid(first, kSliceRows);
            slice.rowCount = slice.firstRow + int(slice.records.size());
            slice.countText =
                slice.rowCount == step.rowCount ? step.countText : MemberCountText(slice.rowCount - 1);
            WriteSlice(slice);
        }
    }
    void ShowNotice(const QString& text) override
    {
        Step([&](TformMain& window) { window.ShowExtractionNotice(m_worker.m_run, text); });
    }
    void ExtractionEnded(const MemberExtractionResult&) override
    {
        // Rows the window dropped were never shown, so they are not taken off the balance.
        Step([&](TformMain& window) { window.ExtractionEnded(m_worker.m_run, m_written); });
    }

private:
    static constexpr int kSliceRows = 4096;

    void WriteSlice(const MemberBatchStep& step)
    {
        Step([&](TformMain& window) {
            if (window.WriteMemberBatch(m_worker.m_run, step))
                m_written += int(step.records.size());
        });
    }

    template <typename F> void Step(F&& step) { RunWindowStep(m_worker.m_window, step); }

    TADOThread_getqq& m_worker;
    int m_written = 0; // touched on the UI thread only
};

TADOThread_getqq::TADOThread_getqq(const MemberQuery& query, TformMain* window, qint32 batchSize, quint64 run,
                                   std::shared_ptr<std::atomic<bool>> stop)
    : m_query(query), m_window(window), m_batchSize(batchSize), m_run(run), m_stop(std::move(stop))
{
    // Only ticked rows lead to requests, and the last batch goes out at the last row walked
    // either way, so the ticked rows alone ask for the same batches in the same order.
    const StringGrid& groups = *window->StringGrid1;
    const int last = groups.RowCount() - 1;
    for (int row = 1; row <= last; ++row) {
        QString tick = groups.Cells(0, row);
        if (tick == kTicked)
            m_rows.append({std::move(tick), groups.Cells(2, row)});
    }
    // The grid shows 999 empty rows until the first batch has been answered.
    window->StringGrid2->SetRowCount(1000);
    start();
}

void TADOThread_getqq::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    Report report(*this);
    // Throws nothing and always ends with the end step.
    RunMemberExtraction(*http, m_query, m_rows, m_batchSize, *m_stop, report);
}
