#include "tests/support/FailingDisk.h"

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
std::atomic<int> g_failWrites{0};
std::atomic<int> g_failSyncs{0};
std::atomic<int> g_writes{0};
std::atomic<int> g_syncs{0};
std::mutex g_holdMutex;
std::condition_variable g_released;
bool g_hold = false;
int g_held = 0;

// The base file follows this one in the memory SQLite gives for a file of this VFS.
struct File
{
    sqlite3_file head;
    sqlite3_file* base;
    bool log;
};

sqlite3_file* Base(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->base;
}

bool TakeFailure(std::atomic<int>& left)
{
    int count = left.load();
    while (count != 0) {
        if (count < 0)
            return true;
        if (left.compare_exchange_weak(count, count - 1))
            return true;
    }
    return false;
}

int Close(sqlite3_file* file)
{
    return Base(file)->pMethods->xClose(Base(file));
}

int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset)
{
    return Base(file)->pMethods->xRead(Base(file), data, amount, offset);
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<File*>(file)->log) {
        ++g_writes;
        if (TakeFailure(g_failWrites))
            return SQLITE_IOERR_WRITE;
    }
    return Base(file)->pMethods->xWrite(Base(file), data, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    return Base(file)->pMethods->xTruncate(Base(file), size);
}

int Sync(sqlite3_file* file, int flags)
{
    if (reinterpret_cast<File*>(file)->log) {
        ++g_syncs;
        std::unique_lock lock(g_holdMutex);
        ++g_held;
        g_released.wait(lock, [] { return !g_hold; });
        --g_held;
        lock.unlock();
        if (TakeFailure(g_failSyncs))
            return SQLITE_IOERR_FSYNC;
    }
    return Base(file)->pMethods->xSync(Base(file), flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Base(file)->pMethods->xFileSize(Base(file), size);
}

int Lock(sqlite3_file* file, int level)
{
    return Base(file)->pMethods->xLock(Base(file), level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Base(file)->pMethods->xUnlock(Base(file), level);
}

int CheckReservedLock(sqlite3_file* file, int* reserved)
{
    return Base(file)->pMethods->xCheckReservedLock(Base(file), reserved);
}

int FileControl(sqlite3_file* file, int op, void* argument)
{
    return Base(file)->pMethods->xFileControl(Base(file), op, argument);
}

int SectorSize(sqlite3_file* file)
{
    return Base(file)->pMethods->xSectorSize(Base(file));
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Base(file)->pMethods->xDeviceCharacteristics(Base(file));
}

int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory)
{
    return Base(file)->pMethods->xShmMap(Base(file), region, size, extend, memory);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags)
{
    return Base(file)->pMethods->xShmLock(Base(file), offset, count, flags);
}

void ShmBarrier(sqlite3_file* file)
{
    Base(file)->pMethods->xShmBarrier(Base(file));
}

int ShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return Base(file)->pMethods->xShmUnmap(Base(file), deleteFlag);
}

int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages)
{
    return Base(file)->pMethods->xFetch(Base(file), offset, amount, pages);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages)
{
    return Base(file)->pMethods->xUnfetch(Base(file), offset, pages);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    File* own = reinterpret_cast<File*>(file);
    own->base = reinterpret_cast<sqlite3_file*>(own + 1);
    own->log = (flags & SQLITE_OPEN_WAL) != 0;
    const int opened = g_base->xOpen(g_base, name, own->base, flags, outFlags);
    // SQLite closes a file whose methods are set, even when opening it failed.
    own->head.pMethods = own->base->pMethods ? &g_methods : nullptr;
    return opened;
}

} // namespace

void FailingDisk::Install()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs = *g_base;
        g_vfs.pNext = nullptr;
        g_vfs.zName = "failing-disk";
        g_vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
        g_vfs.xOpen = Open;
        g_methods = {.iVersion = 3,
                     .xClose = Close,
                     .xRead = Read,
                     .xWrite = Write,
                     .xTruncate = Truncate,
                     .xSync = Sync,
                     .xFileSize = FileSize,
                     .xLock = Lock,
                     .xUnlock = Unlock,
                     .xCheckReservedLock = CheckReservedLock,
                     .xFileControl = FileControl,
                     .xSectorSize = SectorSize,
                     .xDeviceCharacteristics = DeviceCharacteristics,
                     .xShmMap = ShmMap,
                     .xShmLock = ShmLock,
                     .xShmBarrier = ShmBarrier,
                     .xShmUnmap = ShmUnmap,
                     .xFetch = Fetch,
                     .xUnfetch = Unfetch};
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

void FailingDisk::Fail(Operation operation, int count)
{
    (operation == Operation::Write ? g_failWrites : g_failSyncs) = count;
}

void FailingDisk::Clear()
{
    g_failWrites = 0;
    g_failSyncs = 0;
    HoldFlushes(false);
}

int FailingDisk::Seen(Operation operation)
{
    return (operation == Operation::Write ? g_writes : g_syncs).load();
}

void FailingDisk::HoldFlushes(bool hold)
{
    {
        std::lock_guard lock(g_holdMutex);
        g_hold = hold;
    }
    g_released.notify_all();
}

int FailingDisk::Held()
{
    std::lock_guard lock(g_holdMutex);
    return g_held;
}
