#pragma once

#include "export/ExportJob.h"
#include "service/WorkerThread.h"

#include <memory>

// The export worker: writes the file of one export on its own thread and hands the completion
// message to the window as a step on the UI thread. Deletes itself at the end.
class TADOThread_daochu final : public WorkerThread
{
public:
    // `job` holds the copies the window made at the click; `report` is called on the UI thread,
    // only while `context` (the window) exists. Starts at once. Call on the UI thread.
    TADOThread_daochu(ExportJob job, std::unique_ptr<ExportReport> report, QObject* context);

protected:
    void run() override;

private:
    const ExportJob m_job;
    const std::unique_ptr<ExportReport> m_report; // used on the UI thread only
};
