#pragma once

#include "service/WorkerThread.h"
#include "workspace/MemberExtractionLoop.h"

#include <QList>
#include <QSemaphore>

#include <atomic>
#include <memory>

class ResultsJournal;

// What a running extraction asks of the window, on the UI thread: the steps of the extraction
// loop for the extraction's run id, under which the window knows the current extraction. Only
// the current extraction writes into the grid: the write step tells whether the rows went in.
class ExtractionSteps
{
public:
    virtual ~ExtractionSteps() = default;
    virtual bool WriteMemberBatch(quint64 run, MemberBatchStep&& step) = 0;
    virtual void ShowExtractionNotice(quint64 run, const QString& text) = 0;
    // `membersWritten`: the rows the window took; `groupsMissed`: groups whose batch brought no
    // readable reply.
    virtual void ExtractionEnded(quint64 run, int membersWritten, int groupsMissed) = 0;
};

// The member extraction worker: asks for the members of the ticked groups batch after batch on
// its own thread. Each batch's reply goes into the results journal under the run id while the
// worker reads its rows, and the rows go to the window as steps on the UI thread once it is kept,
// so a row the window shows is kept when the program is killed. The worker asks for the next
// batch meanwhile; its other steps wait until the batches before them are shown, so the window
// gets every step in the order made. Deletes itself at the end.
class TADOThread_getqq final : public WorkerThread, private MemberExtractionReport
{
public:
    // `rows` are the group grid's rows as they were when the extraction started (the ticked ones
    // are enough); `stop` is its own stop flag; `run` its run id; `window` takes its steps on the
    // UI thread while `context` (the window) exists. Starts at once. Call on the UI thread.
    TADOThread_getqq(const MemberQuery& query, const QList<GroupGridRow>& rows, qint32 batchSize,
                     std::shared_ptr<std::atomic<bool>> stop, quint64 run, ExtractionSteps& window,
                     QObject* context, std::shared_ptr<ResultsJournal> journal);
    ~TADOThread_getqq() override;

protected:
    void run() override;

private:
    void BatchArrived(int firstRow, const QString& reply) override;
    void WriteMemberBatch(MemberBatchStep step) override;
    void ShowNotice(const QString& text) override;
    void ExtractionEnded(const MemberExtractionResult& result) override;
    struct Batch;
    // Once the batch is both kept and read: its rows to the window.
    void Arrived(const std::shared_ptr<Batch>& batch);
    // Waits until every batch handed on is shown (or dropped).
    void WaitUntilShown();

    const MemberQuery m_query;
    const QList<GroupGridRow> m_rows;
    const qint32 m_batchSize;
    const std::shared_ptr<std::atomic<bool>> m_stop;
    const quint64 m_run;
    ExtractionSteps& m_window; // used on the UI thread only
    const std::shared_ptr<ResultsJournal> m_journal;
    std::shared_ptr<Batch> m_reading; // the batch whose rows the loop reads now
    int m_written = 0; // rows the window took (UI thread): only those are taken off the balance
    QSemaphore m_room; // batches that may be on their way to the window
};
