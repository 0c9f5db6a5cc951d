#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// The program run as its own process, unattended: offscreen, with its desktop calls written to a
// log (MIRROWBY_DESKTOP_LOG) that the test reads line by line.
class ProgramProcess
{
public:
    // A copy of the built program under `name` in `folder` (a hard link where possible): the
    // program's title and the processes it may end follow that name, so each test uses its own.
    static QString MakeCopy(const QString& folder, const QString& name);

    ProgramProcess(QString program, QString logFile);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts with the current environment plus `extra`.
    bool Start(const QProcessEnvironment& extra = QProcessEnvironment());
    // The log so far, one list of fields per line.
    // The lines the program's desktop wrote; the moments windows were first drawn only when
    // asked for, since they depend on timing.
    enum class Paints
    {
        Skipped,
        Kept
    };
    QList<QStringList> Log(Paints paints = Paints::Skipped) const;
    // Waits until a line starts with `fields`; false after `timeoutMs`.
    bool WaitForLine(const QStringList& fields, int timeoutMs = 60000) const;
    bool WaitForFinished(int timeoutMs = 60000);
    int ExitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus ExitStatus() const { return m_process.exitStatus(); }
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    void Kill();

private:
    QString m_program;
    QString m_logFile;
    QProcess m_process;
};
