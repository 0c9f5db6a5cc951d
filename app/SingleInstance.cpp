#include "app/SingleInstance.h"

#include "service/Application.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

QString SingleInstanceLock::LockFilePath(const QString& title)
{
    // Qt gives no runtime folder when the one it would use belongs to someone else. The shared
    // temporary folder is no place for the lock then: another user could make or hold the file
    // before us. The per-user data folder is ours alone.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = Application::DataFolder();
    // A title cannot leave the folder.
    QString name = title;
    name.replace(u'/', u'_');
    return QDir(folder).filePath(name + QStringLiteral(".lock"));
}

bool SingleInstanceLock::TryAcquire(const QString& title)
{
    Release();
    const QByteArray path = QFile::encodeName(LockFilePath(title));
    // Close-on-exec, so that a program we start (the updater) does not inherit the lock.
    // Never through a link someone put in the file's place.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    m_fd = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
