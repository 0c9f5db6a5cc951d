#pragma once

#include "service/WorkerThread.h"
#include "workspace/GroupSearchLoop.h"

#include <QSemaphore>

#include <atomic>
#include <memory>

class ResultsJournal;

// What a running search asks of the window, on the UI thread: the steps of the search loop for
// the search's run id, under which the window knows the current search. Only the current search
// writes into the grid: the write step tells whether the rows went in.
class SearchSteps
{
public:
    virtual ~SearchSteps() = default;
    virtual void ShowGroupCount(quint64 run, const QString& text) = 0;
    virtual bool WriteGroupPage(quint64 run, GroupPageStep&& step) = 0;
    virtual void ShowSearchNotice(quint64 run, const QString& text) = 0;
    // `groupsWritten`: the rows the window took; `interrupted`: the service stopped answering.
    virtual void SearchEnded(quint64 run, int groupsWritten, bool interrupted) = 0;
};

// The group search worker: runs one search page after page on its own thread. Each page goes
// into the results journal under the run id and, once it is kept, to the window as a step on the
// UI thread, so a row the window shows is kept when the program is killed. The worker asks for
// the next page meanwhile; its other steps wait until the pages before them are shown, so the
// window gets every step in the order made. Deletes itself at the end.
class TADOThread_qun final : public WorkerThread, private GroupSearchReport
{
public:
    // `stop` is this search's own stop flag; `run` its run id; `window` takes its steps on the UI
    // thread while `context` (the window) exists. Starts at once. Call on the UI thread.
    TADOThread_qun(const GroupSearchQuery& query, qint32 pageSize,
                   std::shared_ptr<const std::atomic<bool>> stop, quint64 run, SearchSteps& window,
                   QObject* context, std::shared_ptr<ResultsJournal> journal);
    ~TADOThread_qun() override;

protected:
    void run() override;

private:
    void ShowGroupCount(const QString& text) override;
    void WriteGroupPage(GroupPageStep step) override;
    void ShowNotice(const QString& text) override;
    void SearchEnded(const GroupSearchResult& result) override;
    // Waits until every page handed on is shown (or dropped).
    void WaitUntilShown();

    const GroupSearchQuery m_query;
    const qint32 m_pageSize;
    const std::shared_ptr<const std::atomic<bool>> m_stop;
    const quint64 m_run;
    SearchSteps& m_window; // used on the UI thread only
    const std::shared_ptr<ResultsJournal> m_journal;
    int m_written = 0; // rows the window took (UI thread): only those are taken off the balance
    QSemaphore m_room; // pages that may be on their way to the window
};
