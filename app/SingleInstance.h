#pragma once

#include <QString>

// A lock that one running copy of the program holds per title and user: flock on
// <runtime dir>/<title>.lock. The kernel releases it when the process ends, however it ends.
class SingleInstanceLock
{
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another copy with this title holds the lock. A lock file that cannot be made at
    // all does not keep the program from running.
    bool TryAcquire(const QString& title);
    void Release();

    static QString LockFilePath(const QString& title);

private:
    int m_fd = -1;
};
