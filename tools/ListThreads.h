#pragma once

#include <QtGlobal>

#include <functional>

// The threads the number-list tools share a large list's work among.

// A thread for each this many bytes of list at most. Each sorting thread holds a scratch area of
// up to 4 MB, so that the scratch of all of them stays within half of the list's size, and the
// filter within twice the file; a thread also costs more to start than it saves on much less
// (8 MB of QQ numbers are about 650,000 lines, sorted on one core in a few tens of milliseconds).
inline constexpr qint64 kListBytesPerThread = 8 << 20;

// The cores this process may run on (its affinity, as taskset sets it), at least 1.
int ListCores();
// The threads worth using for a list of `bytes` bytes: one for each kListBytesPerThread, at most
// ListCores().
int ListThreads(qint64 bytes);

// Calls work(0) ... work(threads - 1) at once, work(0) on the calling thread, and returns when all
// have returned. The first exception any of them threw is thrown again here, after all have ended.
void RunOnThreads(int threads, const std::function<void(int)>& work);

// The part `index` of `count` parts of [0, size): as even as can be, in order, together the whole.
inline qint64 PartBegin(qint64 size, int index, int count)
{
    return size / count * index + size % count * index / count;
}
