#pragma once

// Measurements the GUI benchmarks share: memory of this process and the longest time the UI
// thread stayed away from its event loop.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

// Resident and peak resident memory of this process, in MB ("VmRSS:", "VmHWM:").
inline double StatusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Runs the UI thread's event loop until `done` holds, looked at every few milliseconds. The thread
// sleeps between its events, as in the program's own loop. (A loop around processEvents(flags, ms)
// never sleeps: that call drops WaitForMoreEvents and returns as soon as nothing is pending, so
// the UI thread would spin on a core the workers and the service need.)
template <typename Done> void RunEventsUntil(Done done)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(2);
    loop.exec();
}

// The longest gap between two turns of the UI thread's event loop, seen by a 1 ms timer.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void Start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 StopMs()
    {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// An application that times every event it delivers on the UI thread, so a stall can be put down
// to the one event that made it, by the thread's own CPU time as well as by the clock (on a busy
// machine the clock also counts the time the thread waited for a core).
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    struct Longest
    {
        qint64 wallUs = 0;
        qint64 cpuUs = 0;
        QByteArray what;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = ThreadCpuUs();
        const QEvent::Type type = event->type();
        const QByteArray receiverName = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        const qint64 cpu = ThreadCpuUs() - cpuStart;
        const qint64 wall = clock.nsecsElapsed() / 1000;
        --m_depth;
        if (cpu > m_longestCpu.cpuUs)
            m_longestCpu = {wall, cpu, "event " + QByteArray::number(int(type)) + " to " + receiverName};
        return handled;
    }

    void Reset() { m_longestCpu = {}; }
    // The event that took the most CPU time of the UI thread since the last Reset.
    const Longest& LongestByCpu() const { return m_longestCpu; }

private:
    static qint64 ThreadCpuUs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }

    int m_depth = 0;
    Longest m_longestCpu;
};
