#include "service/WorkerThread.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

std::atomic<int> g_live{0};

// The application object that runs report steps, while it exists. Workers outlive it when the
// program ends without waiting for them: once it is going, every step is dropped.
std::mutex g_appLock;
QCoreApplication* g_app = nullptr; // guarded by g_appLock
bool g_appEnded = false;           // guarded by g_appLock

void ForgetApplication()
{
    const std::lock_guard<std::mutex> hold(g_appLock);
    g_app = nullptr;
    g_appEnded = true;
}

// Called on the UI thread: whenever a worker is made, and by a step run before any worker was.
void RememberApplication()
{
    QCoreApplication* app = QCoreApplication::instance();
    const std::lock_guard<std::mutex> hold(g_appLock);
    if (app && g_app != app) {
        g_app = app;
        g_appEnded = false;
        qAddPostRoutine(&ForgetApplication); // runs first thing when the application object goes
    }
}

// Whether a step is asked for before any worker has remembered the application: only a test
// driving a worker body on the UI thread does that.
bool NoApplicationYet()
{
    const std::lock_guard<std::mutex> hold(g_appLock);
    return !g_app && !g_appEnded;
}

// Releases the waiting worker when the step has run, and also when the queued step is discarded
// unrun because the application object went away with the step still in its queue.
class StepDone
{
public:
    explicit StepDone(QSemaphore& done) : m_done(done) {}
    StepDone(const StepDone&) = delete;
    StepDone& operator=(const StepDone&) = delete;
    ~StepDone() { m_done.release(); }

private:
    QSemaphore& m_done;
};

// Runs a posted step's `done` when the last copy of the step goes: once it has run, or with the
// queued call when that is discarded unrun.
class AfterStep
{
public:
    explicit AfterStep(std::function<void()> done) : m_done(std::move(done)) {}
    AfterStep(const AfterStep&) = delete;
    AfterStep& operator=(const AfterStep&) = delete;
    ~AfterStep() { m_done(); }

private:
    std::function<void()> m_done;
};

} // namespace

WorkerThread::WorkerThread(QObject* context) : m_context(context)
{
    RememberApplication();
    ++g_live;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

WorkerThread::~WorkerThread()
{
    wait(); // deleted after `finished`; returns at once
    --g_live;
}

int WorkerThread::LiveCount()
{
    return g_live;
}

bool WorkerThread::RunStep(const QPointer<QObject>& context, const std::function<void()>& step)
{
    if (NoApplicationYet())
        RememberApplication();
    std::atomic<bool> ran{false};
    // The pointer is read on the UI thread only, where the context can be deleted.
    const auto guarded = [&] {
        if (context) {
            step();
            ran = true;
        }
    };
    QSemaphore done;
    {
        const std::lock_guard<std::mutex> hold(g_appLock);
        if (!g_app)
            return false; // the program is ending: nothing runs on this thread in a window's stead
        if (g_app->thread() == QThread::currentThread()) {
            guarded();
            return ran;
        }
        auto release = std::make_shared<StepDone>(done);
        QMetaObject::invokeMethod(
            g_app, [guarded, release] { guarded(); }, Qt::QueuedConnection);
    }
    done.acquire();
    return ran;
}

void WorkerThread::PostStep(const QPointer<QObject>& context, std::function<void()> step,
                            std::function<void()> done)
{
    if (NoApplicationYet())
        RememberApplication();
    // Declared before the lock, so that `done` never runs with it held.
    auto after = std::make_shared<AfterStep>(std::move(done));
    const std::lock_guard<std::mutex> hold(g_appLock);
    if (!g_app)
        return; // the program is ending: dropped
    // The pointer is read on the UI thread only, where the context can be deleted.
    auto guarded = [&context, step = std::move(step), after] {
        if (context)
            step();
    };
    if (g_app->thread() == QThread::currentThread())
        guarded();
    else
        QMetaObject::invokeMethod(g_app, std::move(guarded), Qt::QueuedConnection);
}
