#pragma once

#include "tools/ListProgress.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

// The progress line of mirrowby-lists on standard error: shown only when standard error is a
// terminal and the work has taken more than a second, redrawn a few times a second, erased at the
// end. Update may be called from any thread.
class ProgressLine final : public ListProgress
{
public:
    explicit ProgressLine(const char* command);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(Phase phase, qint64 done, qint64 total) override;
    // Stops the line and erases it, so that what follows on the terminal starts clean.
    void Finish();
    // Writes `bytes` to `stream` without mixing them into the progress line.
    void Print(const QByteArray& bytes, FILE* stream);

private:
    void Run();
    void Erase(); // holds m_lock

    const char* m_command;
    std::atomic<int> m_phase{static_cast<int>(Phase::Reading)};
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;  // guarded by m_lock
    bool m_shown = false; // guarded by m_lock
    std::thread m_ticker;
};
