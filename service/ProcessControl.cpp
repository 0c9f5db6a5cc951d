/*
 * Finds the current user's processes by scanning /proc and ends them on request. Each numeric
 * entry passes an owner check, then its program name is read and compared with the wanted name,
 * which is folded to upper case once beforehand. TerminateProcessesByName works from that list, a
 * snapshot, so a process may already have ended when its signal is sent.
 */
#include "service/ProcessControl.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray FoldAscii(QByteArray name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

bool NameMatches(const QByteArray& reported, const QByteArray& wanted)
{
    if (reported.isEmpty())
        return false;
    const QByteArray whole = FoldAscii(reported);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "/USR/BIN/FOO" gives
    // "FOO".
    const QByteArray last = whole.mid(whole.lastIndexOf('/') + 1);
    return whole == wanted || last == wanted;
}

// The program file as the system reports it: the target of /proc/PID/exe, else argv[0].
QByteArray ReportedName(const QByteArray& procDir)
{
    char buffer[4096];
    const ssize_t length = ::readlink((procDir + "/exe").constData(), buffer, sizeof buffer - 1);
    if (length > 0) {
        QByteArray target(buffer, length);
        // Linux appends this 10-character mark when the program file was removed or replaced while
        // running; without the cut the name would not match.
        if (target.endsWith(" (deleted)"))
            target.chop(10);
        return target;
    }
    QFile cmdline(QString::fromLatin1(procDir + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QByteArray arguments = cmdline.read(4096);
    return arguments.left(arguments.indexOf('\0'));
}

} // namespace

std::vector<pid_t> FindProcessesByName(const QString& fileName)
{
    std::vector<pid_t> found;
    const QByteArray wanted = FoldAscii(QFile::encodeName(fileName));
    if (wanted.isEmpty())
        return found;
    const uid_t user = ::geteuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || pid <= 0)
            continue;
        const QByteArray procDir = "/proc/" + entry.toLatin1();
        struct stat info
        {
        };
        // A process that ended since the listing makes stat fail and is skipped.
        if (::stat(procDir.constData(), &info) != 0 || info.st_uid != user)
            continue;
        if (NameMatches(ReportedName(procDir), wanted))
            found.push_back(pid);
    }
    return found;
}

bool TerminateProcessesByName(const QString& fileName)
{
    const pid_t self = ::getpid();
    bool lastSucceeded = false;
    bool includesSelf = false;
    for (const pid_t pid : FindProcessesByName(fileName)) {
        if (pid == self)
            includesSelf = true;
        else
            lastSucceeded = ::kill(pid, SIGTERM) == 0;
    }
    // Done after the loop, because leaving earlier would spare the processes still to be
    // signalled.
    if (includesSelf)
        ::_exit(0);
    return lastSucceeded;
}
