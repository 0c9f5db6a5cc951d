#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

// Base of the program's workers: each copies its inputs, is started by its constructor, runs its
// requests on its own thread and deletes itself when it ends. Nobody keeps a pointer to it or
// waits for it. A worker knows its inputs and a report interface, never a window: everything it
// changes in a window runs as a report step on the UI thread while the worker waits, and only
// while the worker's context (the window that started it) still exists.
class WorkerThread : public QThread
{
public:
    // `context` lives on the UI thread; its steps are dropped once it is gone. Construct on the
    // UI thread.
    explicit WorkerThread(QObject* context);
    ~WorkerThread() override;

    // Workers that exist now, of every kind. `main` leaves through `_Exit` while one is left (its
    // thread could otherwise meet libraries torn down by the normal exit); tests wait on it too.
    static int LiveCount();

    // Runs `step` on the thread of the application object and returns when it has run or has
    // been dropped: it is dropped when `context` is gone by the time the UI thread comes to it,
    // and when the application object is gone. Never runs a step on any other thread. Called on
    // the UI thread itself (a test driving a worker body directly), the step runs at once.
    // Whether it ran.
    static bool RunStep(const QPointer<QObject>& context, const std::function<void()>& step);

    // Like RunStep, but returns at once: `step` runs on the UI thread later (or is dropped, as
    // there), and `done` runs after it either way, on the UI thread or, when the program is ending,
    // on the calling thread. `context` must outlive both. Any thread; steps posted from one
    // thread run in the order posted.
    static void PostStep(const QPointer<QObject>& context, std::function<void()> step,
                         std::function<void()> done);

protected:
    // RunStep with this worker's context.
    bool Step(const std::function<void()>& step) { return RunStep(m_context, step); }
    // PostStep with this worker's context: the worker must not end before `done` has run.
    void PostStep(std::function<void()> step, std::function<void()> done)
    {
        PostStep(m_context, std::move(step), std::move(done));
    }

private:
    const QPointer<QObject> m_context; // read on the UI thread only
};
