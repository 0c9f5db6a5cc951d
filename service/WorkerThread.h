#pragma once

#include <QThread>

#include <functional>

// Base of the program's workers: each copies its inputs, is started by its constructor, runs its
// requests on its own thread and deletes itself when it ends. Nobody keeps a pointer to it or
// waits for it. Everything it changes in a window runs as a report step on the UI thread while
// the worker waits.
class WorkerThread : public QThread
{
public:
    WorkerThread();
    ~WorkerThread() override;

    // Workers that exist now, of every kind; lets a test wait until the last one has ended.
    static int LiveCount();

    // Runs `step` on the thread of the application object and returns when it has run. Called on
    // that thread itself (a test driving a worker body directly), it just runs the step.
    static void RunOnUiThread(const std::function<void()>& step);
};
