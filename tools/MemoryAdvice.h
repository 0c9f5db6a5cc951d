#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

// Asks the kernel to back a large buffer with huge pages where it can: a list of millions of lines
// is visited out of order while it is sorted and written, and with 4 KB pages nearly every visit
// would also miss the address cache. Only advice: nothing changes where it is not followed.
inline void PreferHugePages(void* data, size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}
