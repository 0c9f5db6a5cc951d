#include "workspace/TADOThread_qun.h"

#include "service/HttpClient.h"
#include "workspace/ResultsJournal.h"
#include "workspace/WorkerHttp.h"

TADOThread_qun::TADOThread_qun(const GroupSearchQuery& query, qint32 pageSize,
                               std::shared_ptr<const std::atomic<bool>> stop, quint64 run, SearchSteps& window,
                               QObject* context, std::shared_ptr<ResultsJournal> journal)
    : WorkerThread(context), m_query(query), m_pageSize(pageSize), m_stop(std::move(stop)), m_run(run),
      m_window(window), m_journal(std::move(journal))
{
    start();
}

TADOThread_qun::~TADOThread_qun() = default;

void TADOThread_qun::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    // Throws nothing and always ends with the end step.
    RunGroupSearch(*http, m_query, m_pageSize, *m_stop, *this);
}

void TADOThread_qun::ShowGroupCount(const QString& text)
{
    Step([&] { m_window.ShowGroupCount(m_run, text); });
}

void TADOThread_qun::WriteGroupPage(GroupPageStep step)
{
    m_journal->WriteGroupPage(m_run, step.firstRow, step.rows, step.rowCount, step.countText);
    const int size = step.Size();
    Step([&] {
        if (m_window.WriteGroupPage(m_run, std::move(step)))
            m_written += size;
    });
}

void TADOThread_qun::ShowNotice(const QString& text)
{
    Step([&] { m_window.ShowSearchNotice(m_run, text); });
}

void TADOThread_qun::SearchEnded(const GroupSearchResult& result)
{
    const bool interrupted = result.end == SearchEnd::Failed || result.end == SearchEnd::Unreadable;
    Step([&] { m_window.SearchEnded(m_run, m_written, interrupted); });
}
