/*
 * Runs the duplicate filter on a worker thread and passes its report calls through Step to the
 * caller's report.
 */
#include "tools/DuplicateFilterThread.h"

#include "tools/DuplicateFilter.h"

// Carries each call of the filter over to the UI thread.
class DuplicateFilterThread::StepReport final : public DuplicateFilterReport
{
public:
    explicit StepReport(DuplicateFilterThread& worker) : m_worker(worker) {}

    QString ChooseOutputFile() override
    {
        QString chosen;
        // Step must have run the lambda before it returns, since it fills a local that is returned
        // next.
        m_worker.Step([&] { chosen = m_worker.m_report->ChooseOutputFile(); });
        return chosen;
    }
    void Ended(End end, const FilterResult& result, const QString& failure) override
    {
        m_worker.Step([&] { m_worker.m_report->Ended(end, result, failure); });
    }

private:
    DuplicateFilterThread& m_worker;
};

DuplicateFilterThread::DuplicateFilterThread(const QString& source,
                                             std::shared_ptr<DuplicateFilterReport> report, QObject* context)
    : WorkerThread(context), m_source(source), m_report(std::move(report))
{
    // Started last: run() reads m_source and m_report from the new thread.
    start();
}

void DuplicateFilterThread::run()
{
    StepReport report(*this);
    RunDuplicateFilter(m_source, report);
}
