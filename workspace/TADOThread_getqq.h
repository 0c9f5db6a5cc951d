#pragma once

#include "service/WorkerThread.h"
#include "workspace/JournalReports.h"
#include "workspace/MemberExtractionLoop.h"

#include <QList>

#include <atomic>
#include <memory>

// The member extraction worker: asks for the members of the ticked groups batch after batch on
// its own thread and hands each batch and notice to its report as a step on the UI thread.
// Deletes itself at the end.
class TADOThread_getqq final : public WorkerThread
{
public:
    // `rows` are the group grid's rows as they were when the extraction started (the ticked ones
    // are enough); `stop` is its own stop flag; `report` is called on the UI thread only, while
    // `context` exists, and is deleted there with the worker. Starts at once. Call on the UI
    // thread.
    TADOThread_getqq(const MemberQuery& query, const QList<GroupGridRow>& rows, qint32 batchSize,
                     std::shared_ptr<std::atomic<bool>> stop, std::unique_ptr<MemberExtractionReport> report,
                     QObject* context, JournalTicket journal = {});
    ~TADOThread_getqq() override;

protected:
    void run() override;

private:
    class Forward;

    const MemberQuery m_query;
    const QList<GroupGridRow> m_rows;
    const qint32 m_batchSize;
    const std::shared_ptr<std::atomic<bool>> m_stop;
    const JournalTicket m_journal;
    const std::unique_ptr<MemberExtractionReport> m_report;
};
