#pragma once

// A SQLite VFS over the system's default one that fails writes or flushes of write-ahead logs on
// demand, the way SQLite's own tests put I/O faults under a database. Installed as the default
// VFS of this process, so every connection opened afterwards, in any code, runs over it.

namespace FailingDisk {

enum class Operation
{
    Write,
    Sync
};

// Makes the failing VFS the default (once; later calls do nothing).
void Install();
// The next `count` operations of that kind on any write-ahead log fail with an I/O error; a
// negative count: every one until Clear. A failed write writes nothing; a failed flush has
// written what came before it (in the system's cache, as a disk that fails a flush leaves it).
void Fail(Operation operation, int count);
void Clear();
// Operations of that kind on write-ahead logs since the start, failed ones included.
int Seen(Operation operation);
// While held, a flush of a write-ahead log waits until the hold ends; Held() counts the flushes
// that wait.
void HoldFlushes(bool hold);
int Held();

} // namespace FailingDisk
