#pragma once

#include "service/WorkerThread.h"
#include "tools/OnlineCheck.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

// One of the ten workers of an online check: asks the presence service about the lines of its
// slice one after another; after each request the window's progress step runs on the UI thread.
class TADOThread_getzxqq final : public WorkerThread
{
public:
    // `lines` is the check's read-only copy of the input list, shared by its workers; `processed`
    // the window's processed count, raised by every worker.
    TADOThread_getzxqq(const QString& urlPrefix, std::shared_ptr<const QStringList> lines, OnlineSlice slice,
                       std::shared_ptr<std::atomic<qint64>> processed,
                       std::shared_ptr<OnlineCheckReport> report, QObject* context);

protected:
    void run() override;

private:
    class StepReport;

    const QString m_urlPrefix;
    const std::shared_ptr<const QStringList> m_lines;
    const OnlineSlice m_slice;
    const std::shared_ptr<std::atomic<qint64>> m_processed;
    const std::shared_ptr<OnlineCheckReport> m_report;
};
