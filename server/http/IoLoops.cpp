#include "server/http/IoLoops.h"

#include <algorithm>

IoLoops::IoLoops(int threads)
{
    for (int i = 0; i < std::max(1, threads); ++i) {
        // One thread runs each loop: the hint spares it the work of waking others.
        m_loops.push_back(std::make_unique<boost::asio::io_context>(1));
        m_guards.push_back(boost::asio::make_work_guard(*m_loops.back()));
    }
}

IoLoops::~IoLoops()
{
    Stop();
}

boost::asio::io_context& IoLoops::Next()
{
    return *m_loops[m_next++ % m_loops.size()];
}

void IoLoops::Run()
{
    for (const auto& loop : m_loops)
        m_threads.emplace_back([&context = *loop] { context.run(); });
}

void IoLoops::Stop()
{
    m_guards.clear();
    for (const auto& loop : m_loops)
        loop->stop();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}
