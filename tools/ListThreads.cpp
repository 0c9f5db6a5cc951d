#include "tools/ListThreads.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

int ListCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int ListThreads(qint64 bytes)
{
    return static_cast<int>(std::clamp<qint64>(bytes / kListBytesPerThread, 1, ListCores()));
}

void RunOnThreads(int threads, const std::function<void(int)>& work)
{
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto run = [&](int index) {
        try {
            work(index);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(std::max(0, threads - 1)));
    try {
        for (int i = 1; i < threads; ++i)
            helpers.emplace_back(run, i);
    } catch (...) {
        // No thread to be had: the ones that started finish, and the caller hears why.
        for (std::thread& helper : helpers)
            helper.join();
        throw;
    }
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}
