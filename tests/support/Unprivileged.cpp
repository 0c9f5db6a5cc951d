#include "tests/support/Unprivileged.h"

#include <QDir>
#include <QFile>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

const passwd* UnprivilegedUser()
{
    return geteuid() == 0 ? getpwnam("nobody") : nullptr;
}

QString UnprivilegedFolderTemplate(const QString& prefix)
{
    return (UnprivilegedUser() ? QStringLiteral("/tmp") : QDir::tempPath()) + u'/' + prefix +
           QStringLiteral("-XXXXXX");
}

bool HandToUnprivileged(const QString& folder)
{
    const passwd* user = UnprivilegedUser();
    return !user || chown(QFile::encodeName(folder).constData(), user->pw_uid, user->pw_gid) == 0;
}

void StartUnprivileged(QProcess& process, const QString& program, const QStringList& arguments)
{
    if (const passwd* user = UnprivilegedUser()) {
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(user->pw_uid),
                                  QStringLiteral("--regid=%1").arg(user->pw_gid),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                          arguments);
    } else {
        process.start(program, arguments);
    }
}
