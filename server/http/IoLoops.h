#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// The I/O threads of the front, each running an event loop (io_context) of its own: a connection
// lives on one loop, so all its handlers run on one thread, one after the other, and the threads
// never queue up for one shared scheduler's lock. Work from other threads (a worker's reply, a
// commit's) is posted to the connection's loop.
class IoLoops
{
public:
    explicit IoLoops(int threads);
    ~IoLoops();
    IoLoops(const IoLoops&) = delete;
    IoLoops& operator=(const IoLoops&) = delete;

    // The loop of the listening socket and the front's own timers.
    boost::asio::io_context& First() { return *m_loops.front(); }
    // The loop for a new connection, in turn; from the listening socket's handlers only.
    boost::asio::io_context& Next();
    // One thread for each loop; they run until Stop.
    void Run();
    // Stops every loop (handlers still queued are not run) and ends the threads.
    void Stop();

private:
    using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::vector<std::unique_ptr<boost::asio::io_context>> m_loops;
    std::vector<Guard> m_guards; // keep a loop without connections running
    std::vector<std::thread> m_threads;
    std::size_t m_next = 0;
};
