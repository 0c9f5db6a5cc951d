#include "workspace/TADOThread_qun.h"

#include "service/HttpClient.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"
#include "workspace/WorkerHttp.h"

class TADOThread_qun::Report final : public GroupSearchReport
{
public:
    explicit Report(TADOThread_qun& worker) : m_worker(worker) {}

    void ShowGroupCount(const QString& text) override
    {
        Step([&](TformMain& window) { window.ShowGroupCount(m_worker.m_run, text); });
    }
    void WriteGroupPage(const GroupPageStep& step) override
    {
        Step([&](TformMain& window) {
            if (window.WriteGroupPage(m_worker.m_run, step))
                m_written += int(step.records.size());
        });
    }
    void ShowNotice(const QString& text) override
    {
        Step([&](TformMain& window) { window.ShowSearchNotice(m_worker.m_run, text); });
    }
    void SearchEnded(const GroupSearchResult&) override
    {
        // Rows the window dropped were never shown, so they are not taken off the balance.
        Step([&](TformMain& window) { window.SearchEnded(m_worker.m_run, m_written); });
    }

private:
    template <typename F> void Step(F&& step) { RunWindowStep(m_worker.m_window, step); }

    TADOThread_qun& m_worker;
    int m_written = 0; // touched on the UI thread only
};

TADOThread_qun::TADOThread_qun(const GroupSearchQuery& query, TformMain* window, qint32 pageSize, quint64 run,
                               std::shared_ptr<const std::atomic<bool>> stop)
    : m_query(query), m_window(window), m_pageSize(pageSize), m_run(run), m_stop(std::move(stop))
{
    // The grid shows page size - 1 empty rows until the first page arrives.
    window->StringGrid1->SetRowCount(pageSize);
    start();
}

void TADOThread_qun::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    Report report(*this);
    // Throws nothing and always ends with the end step.
    RunGroupSearch(*http, m_query, m_pageSize, *m_stop, report);
}
