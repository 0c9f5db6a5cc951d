#pragma once

#include "service/WorkerThread.h"
#include "workspace/MemberExtractionLoop.h"

#include <QList>
#include <QPointer>

#include <atomic>
#include <memory>

class TformMain;

// The member extraction worker: asks for the members of the ticked groups batch after batch on
// its own thread and hands each batch and notice to the window as a step on the UI thread.
// Deletes itself at the end.
class TADOThread_getqq final : public WorkerThread
{
public:
    // Copies the number of every ticked row of the group grid, so changes to that grid during
    // the extraction do not reach it; `run` names the extraction to the window and `stop`
    // is its own stop flag. Shapes the member grid and starts at once. Call on the UI thread.
    TADOThread_getqq(const MemberQuery& query, TformMain* window, qint32 batchSize, quint64 run,
                     std::shared_ptr<std::atomic<bool>> stop);

protected:
    void run() override;

private:
    class Report;

    MemberQuery m_query;
    QPointer<TformMain> m_window; // read on the UI thread only
    QList<GroupGridRow> m_rows;
    qint32 m_batchSize;
    quint64 m_run;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
