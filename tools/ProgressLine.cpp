/*
 * Draws a status line from a thread of its own, while the working code only stores its latest
 * numbers through Update. Everything written to the terminal, by the ticker, Print or Finish,
 * happens under m_lock, so the pieces do not mix. Without a terminal no thread starts and nothing
 * is drawn.
 */
#include "tools/ProgressLine.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr qint64 kQuietMs = 1000;

const char* PhaseName(ListProgress::Phase phase)
{
    switch (phase) {
    case ListProgress::Phase::Reading:
        return "reading";
    case ListProgress::Phase::Sorting:
        return "sorting";
    case ListProgress::Phase::Writing:
        return "writing";
    case ListProgress::Phase::Checking:
        return "checking";
    }
    return "";
}

} // namespace

ProgressLine::ProgressLine(const char* command) : m_command(command)
{
    if (isatty(STDERR_FILENO))
        m_ticker = std::thread([this] { Run(); });
}

ProgressLine::~ProgressLine()
{
    Finish();
}

void ProgressLine::Finish()
{
    {
        // Released again before the join: the ticker needs m_lock to wake up and see m_stop. A
        // second call finds nothing to join or erase.
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable())
        m_ticker.join();
    const std::lock_guard<std::mutex> hold(m_lock);
    Erase();
}

void ProgressLine::Update(Phase phase, qint64 done, qint64 total)
{
    // Three separate stores without the lock, so one redraw may pair a new phase with old numbers;
    // the next one corrects it.
    m_phase = static_cast<int>(phase);
    m_done = done;
    m_total = total;
}

void ProgressLine::Print(const QByteArray& bytes, FILE* stream)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    Erase();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void ProgressLine::Erase()
{
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_shown = false;
    }
}

void ProgressLine::Run()
{
    QElapsedTimer clock;
    clock.start();
    std::unique_lock<std::mutex> hold(m_lock);
    // The wait gives up m_lock, which lets Print in between redraws, and ends the loop once m_stop
    // is set.
    while (!m_wake.wait_for(hold, kRedraw, [this] { return m_stop; })) {
        const qint64 elapsed = clock.elapsed();
        if (elapsed < kQuietMs)
            continue;
        const qint64 done = m_done;
        const qint64 total = m_total;
        std::fprintf(stderr, "\r\033[K%s: %s", m_command, PhaseName(static_cast<Phase>(m_phase.load())));
        // A total of 0 shows no percentage; 3 of 8 shows 37%.
        if (total > 0)
            std::fprintf(stderr, " %lld%%", static_cast<long long>(done * 100 / total));
        std::fprintf(stderr, ", %lld s", static_cast<long long>(elapsed / 1000));
        std::fflush(stderr);
        m_shown = true;
    }
}
