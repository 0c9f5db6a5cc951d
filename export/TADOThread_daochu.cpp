/*
 * Runs one export on a worker thread and passes its question about existing files and its closing
 * message to the report through Step.
 */
#include "export/TADOThread_daochu.h"

TADOThread_daochu::TADOThread_daochu(ExportJob job, std::unique_ptr<ExportReport> report, QObject* context)
    : WorkerThread(context), m_job(std::move(job)), m_report(std::move(report))
{
    // Comes last because run reads the members initialised above.
    start();
}

void TADOThread_daochu::run()
{
    const std::optional<QString> message = RunAskedExport(m_job, [&](const QStringList& existing) {
        // A window gone meanwhile answers nothing: nothing is replaced.
        bool replace = false;
        Step([&] { replace = m_report->MayReplace(existing); });
        return replace;
    });
    if (message)
        Step([&] { m_report->ExportEnded(*message); });
}
