#pragma once

#include "service/WorkerThread.h"

#include <QString>

#include <memory>

class DuplicateFilterReport;

// Runs one duplicate filter off the UI thread, so that the window stays responsive however long
// the file; the save dialog and the outcome are report steps on the UI thread.
class DuplicateFilterThread final : public WorkerThread
{
public:
    DuplicateFilterThread(const QString& source, std::shared_ptr<DuplicateFilterReport> report,
                          QObject* context);

protected:
    void run() override;

private:
    class StepReport;

    const QString m_source;
    const std::shared_ptr<DuplicateFilterReport> m_report;
};
