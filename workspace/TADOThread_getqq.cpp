#include "workspace/TADOThread_getqq.h"

#include "service/HttpClient.h"
#include "workspace/ResultsJournal.h"
#include "workspace/WorkerHttp.h"

#include <optional>

namespace {

// Batches on their way into the journal and the window at once: enough that the worker need not
// wait for a commit, for the journal's checkpoint (some milliseconds, every 4 MB or so) or for the
// grid while it asks for the next batch; few enough that a window that falls behind holds it back.
constexpr int kBatchesOnTheirWay = 8;

// A batch of many large groups brings tens of thousands of members; appending them in one step
// would hold the UI thread for long. They go over in slices of this many rows, in order.
constexpr int kSliceRows = 4096;

} // namespace

// A batch between its reply and the window: shown once the journal has kept it and the loop has
// read its rows, whichever comes last.
struct TADOThread_getqq::Batch
{
    std::atomic<int> waiting{2};
    std::optional<MemberBatchStep> rows; // nothing when the loop never read them
};

TADOThread_getqq::TADOThread_getqq(const MemberQuery& query, const QList<GroupGridRow>& rows,
                                   qint32 batchSize, std::shared_ptr<std::atomic<bool>> stop, quint64 run,
                                   ExtractionSteps& window, QObject* context,
                                   std::shared_ptr<ResultsJournal> journal)
    : WorkerThread(context), m_query(query), m_rows(rows), m_batchSize(batchSize), m_stop(std::move(stop)),
      m_run(run), m_window(window), m_journal(std::move(journal)), m_room(kBatchesOnTheirWay)
{
    start();
}

TADOThread_getqq::~TADOThread_getqq() = default;

void TADOThread_getqq::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    // Throws nothing and always ends with the end step, which waits for the batches before it.
    RunMemberExtraction(*http, m_query, m_rows, m_batchSize, *m_stop, *this);
}

void TADOThread_getqq::WaitUntilShown()
{
    m_room.acquire(kBatchesOnTheirWay);
    m_room.release(kBatchesOnTheirWay);
}

void TADOThread_getqq::Arrived(const std::shared_ptr<Batch>& batch)
{
    if (batch->waiting.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    std::vector<MemberBatchStep> slices;
    if (batch->rows)
        slices = SliceMemberBatch(std::move(*batch->rows), kSliceRows);
    if (slices.empty()) {
        m_room.release();
        return;
    }
    // Each slice carries the count of the rows written up to its end; the last one makes room.
    const size_t last = slices.size() - 1;
    for (size_t i = 0; i <= last; ++i) {
        auto slice = std::make_shared<MemberBatchStep>(std::move(slices[i]));
        PostStep(
            [this, slice] {
                const int size = slice->Size();
                if (m_window.WriteMemberBatch(m_run, std::move(*slice)))
                    m_written += size;
            },
            [this, made = i == last] {
                if (made)
                    m_room.release();
            });
    }
}

void TADOThread_getqq::BatchArrived(int firstRow, const QString& reply)
{
    m_room.acquire();
    m_reading = std::make_shared<Batch>();
    m_journal->WriteMemberReply(m_run, firstRow, reply, [this, batch = m_reading] { Arrived(batch); });
}

void TADOThread_getqq::WriteMemberBatch(MemberBatchStep step)
{
    if (!m_reading) {
        // Rows whose reply was not handed on first: shown at once.
        m_room.acquire();
        m_reading = std::make_shared<Batch>();
        m_reading->waiting = 1;
    }
    m_reading->rows = std::move(step);
    Arrived(std::exchange(m_reading, nullptr));
}

void TADOThread_getqq::ShowNotice(const QString& text)
{
    WaitUntilShown();
    Step([&] { m_window.ShowExtractionNotice(m_run, text); });
}

void TADOThread_getqq::ExtractionEnded(const MemberExtractionResult& result)
{
    // A batch whose rows were never read (the loop failed in between) has nothing to show.
    if (m_reading)
        Arrived(std::exchange(m_reading, nullptr));
    WaitUntilShown();
    Step([&] { m_window.ExtractionEnded(m_run, m_written, result.groupsMissed); });
}
