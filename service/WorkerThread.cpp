#include "service/WorkerThread.h"

#include <QCoreApplication>

WorkerThread::WorkerThread()
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void WorkerThread::RunOnUiThread(const std::function<void()>& step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(app, step, Qt::BlockingQueuedConnection);
}
