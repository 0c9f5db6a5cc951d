/*
 * Runs the command to its end or the timeout and returns its exit state and both output streams in
 * a ListsRun.
 */
#pragma once

// mirrowby-lists run as its own process by a test (MIRROWBY_BIN_DIR names where it was built).

#include <QByteArray>
#include <QProcess>
#include <QStringList>

struct ListsRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ListsRun RunListsCommand(const QStringList& arguments, int timeoutMs = 120000,
                                const QString& workingDirectory = {})
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(MIRROWBY_BIN_DIR "/mirrowby-lists"), arguments);
    ListsRun run;
    // False for a timeout, a failed start or a crash; a non-zero exit code still counts as
    // finished.
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
