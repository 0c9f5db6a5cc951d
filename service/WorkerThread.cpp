#include "service/WorkerThread.h"

#include <QCoreApplication>

#include <atomic>

namespace {

std::atomic<int> g_live{0};

} // namespace

WorkerThread::WorkerThread()
{
    ++g_live;
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

WorkerThread::~WorkerThread()
{
    wait(); // deleted after `finished`; returns at once
    --g_live;
}

int WorkerThread::LiveCount() { return g_live; }

void WorkerThread::RunOnUiThread(const std::function<void()>& step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
}
