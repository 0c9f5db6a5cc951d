#include "export/TADOThread_daochu.h"

TADOThread_daochu::TADOThread_daochu(ExportJob job, std::unique_ptr<ExportReport> report, QObject* context)
    : WorkerThread(context), m_job(std::move(job)), m_report(std::move(report))
{
    start();
}

void TADOThread_daochu::run()
{
    const QString message = CompletionMessage(RunExport(m_job));
    Step([&] { m_report->ExportEnded(message); });
}
