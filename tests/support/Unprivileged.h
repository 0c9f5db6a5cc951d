#pragma once

// Helpers for the third-party servers that tests and benchmarks start as children (PostgreSQL,
// nginx): a free loopback port, and when this process runs as root, the child runs as `nobody`
// (PostgreSQL refuses root; nginx need not have it).

#include <QProcess>
#include <QString>
#include <QStringList>

struct passwd;

// A loopback port that was free a moment ago; 0 when none could be had.
int FreeLoopbackPort();
// The user a child runs as when this process is root; null otherwise.
const passwd* UnprivilegedUser();
// Under root, /tmp (a temporary folder of root's own may be closed to others); else the
// system's temporary folder. A template for QTemporaryDir, named by `prefix`.
QString UnprivilegedFolderTemplate(const QString& prefix);
// Gives `folder` to the unprivileged user (nothing to do when this process is not root); false
// when that failed.
bool HandToUnprivileged(const QString& folder);
// Starts `program` in `process`, through setpriv as the unprivileged user under root.
void StartUnprivileged(QProcess& process, const QString& program, const QStringList& arguments);
