#include "workspace/TADOThread_qun.h"

#include "service/HttpClient.h"
#include "workspace/WorkerHttp.h"

// Carries every call of the search loop over to the UI thread and waits for it there.
class TADOThread_qun::Forward final : public GroupSearchReport
{
public:
    explicit Forward(TADOThread_qun& worker) : m_worker(worker) {}

    void ShowGroupCount(const QString& text) override
    {
        m_worker.Step([&] { m_worker.m_report->ShowGroupCount(text); });
    }
    void WriteGroupPage(GroupPageStep step) override
    {
        m_worker.Step([&] { m_worker.m_report->WriteGroupPage(std::move(step)); });
    }
    void ShowNotice(const QString& text) override
    {
        m_worker.Step([&] { m_worker.m_report->ShowNotice(text); });
    }
    void SearchEnded(const GroupSearchResult& result) override
    {
        m_worker.Step([&] { m_worker.m_report->SearchEnded(result); });
    }

private:
    TADOThread_qun& m_worker;
};

TADOThread_qun::TADOThread_qun(const GroupSearchQuery& query, qint32 pageSize,
                               std::shared_ptr<const std::atomic<bool>> stop,
                               std::unique_ptr<GroupSearchReport> report, QObject* context,
                               JournalTicket journal)
    : WorkerThread(context), m_query(query), m_pageSize(pageSize), m_stop(std::move(stop)),
      m_journal(std::move(journal)), m_report(std::move(report))
{
    start();
}

TADOThread_qun::~TADOThread_qun() = default;

void TADOThread_qun::run()
{
    const std::unique_ptr<HttpClient> http = MakeWorkerHttpClient();
    Forward forward(*this);
    // Each page or batch is kept before the window gets it.
    JournalingSearchReport report(forward, m_journal);
    // Throws nothing and always ends with the end step.
    RunGroupSearch(*http, m_query, m_pageSize, *m_stop, report);
}
