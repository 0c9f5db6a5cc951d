#pragma once

#include "service/WorkerThread.h"
#include "workspace/GroupSearchLoop.h"

#include <QPointer>

#include <atomic>
#include <memory>

class TformMain;

// The group search worker: runs one search page after page on its own thread and hands each
// page, count and notice to the window as a step on the UI thread. Deletes itself at the end.
class TADOThread_qun final : public WorkerThread
{
public:
    // `run` names the search to the window; `stop` is this search's own stop flag. Shapes the
    // group grid for the first page and starts at once. Call on the UI thread.
    TADOThread_qun(const GroupSearchQuery& query, TformMain* window, qint32 pageSize, quint64 run,
                   std::shared_ptr<const std::atomic<bool>> stop);

protected:
    void run() override;

private:
    class Report;

    GroupSearchQuery m_query;
    QPointer<TformMain> m_window; // read on the UI thread only
    qint32 m_pageSize;
    quint64 m_run;
    std::shared_ptr<const std::atomic<bool>> m_stop;
};
