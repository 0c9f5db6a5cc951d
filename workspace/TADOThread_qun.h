#pragma once

#include "service/WorkerThread.h"
#include "workspace/GroupSearchLoop.h"
#include "workspace/JournalReports.h"

#include <atomic>
#include <memory>

// The group search worker: runs one search page after page on its own thread and hands each
// page, count and notice to its report as a step on the UI thread. Deletes itself at the end.
class TADOThread_qun final : public WorkerThread
{
public:
    // `stop` is this search's own stop flag; `report` is called on the UI thread only, while
    // `context` exists, and is deleted there with the worker. Starts at once. Call on the UI
    // thread.
    TADOThread_qun(const GroupSearchQuery& query, qint32 pageSize,
                   std::shared_ptr<const std::atomic<bool>> stop, std::unique_ptr<GroupSearchReport> report,
                   QObject* context, JournalTicket journal = {});
    ~TADOThread_qun() override;

protected:
    void run() override;

private:
    class Forward;

    const GroupSearchQuery m_query;
    const qint32 m_pageSize;
    const std::shared_ptr<const std::atomic<bool>> m_stop;
    const JournalTicket m_journal;
    const std::unique_ptr<GroupSearchReport> m_report;
};
