#include "workspace/TADOThread_qun.h"

#include "service/HttpClient.h"
#include "workspace/ResultsJournal.h"
#include "workspace/WorkerHttp.h"

namespace {

// Pages on their way into the journal and the window at once: enough that the worker need not
// wait for a commit, for the journal's checkpoint (some milliseconds, every 4 MB or so) or for the
// grid while it asks for the next page; few enough that a window that falls behind holds it back
// (a page of 1,000 groups is about 300 KB).
constexpr int kPagesOnTheirWay = 8;

} // namespace

TADOThread_qun::TADOThread_qun(const GroupSearchQuery& query, qint32 pageSize,
                               std::shared_ptr<const std::atomic<bool>> stop, quint64 run,
                               SearchSteps& window, QObject* context, std::shared_ptr<ResultsJournal> journal)
    : WorkerThread(context), m_query(query), m_pageSize(pageSize), m_stop(std::move(stop)), m_run(run),
      m_window(window), m_journal(std::move(journal)), m_room(kPagesOnTheirWay)
{
    start();
}

TADOThread_qun::~TADOThread_qun() = default;

void TADOThread_qun::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    // Throws nothing and always ends with the end step, which waits for the pages before it.
    RunGroupSearch(*http, m_query, m_pageSize, *m_stop, *this);
}

void TADOThread_qun::WaitUntilShown()
{
    m_room.acquire(kPagesOnTheirWay);
    m_room.release(kPagesOnTheirWay);
}

void TADOThread_qun::ShowGroupCount(const QString& text)
{
    WaitUntilShown();
    Step([&] { m_window.ShowGroupCount(m_run, text); });
}

void TADOThread_qun::WriteGroupPage(GroupPageStep step)
{
    m_room.acquire();
    m_journal->WriteGroupPage(m_run, std::move(step), [this](GroupPageStep&& kept) {
        auto page = std::make_shared<GroupPageStep>(std::move(kept));
        PostStep(
            [this, page] {
                const int size = page->Size();
                if (m_window.WriteGroupPage(m_run, std::move(*page)))
                    m_written += size;
            },
            [this] { m_room.release(); });
    });
}

void TADOThread_qun::ShowNotice(const QString& text)
{
    WaitUntilShown();
    Step([&] { m_window.ShowSearchNotice(m_run, text); });
}

void TADOThread_qun::SearchEnded(const GroupSearchResult& result)
{
    WaitUntilShown();
    const bool interrupted = result.end == SearchEnd::Failed || result.end == SearchEnd::Unreadable;
    Step([&] { m_window.SearchEnded(m_run, m_written, interrupted); });
}
