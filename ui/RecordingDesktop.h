#pragma once

#include "ui/Desktop.h"

#include <QObject>
#include <QSet>
#include <QStringList>

// The desktop of an unattended run (MIRROWBY_DESKTOP_LOG=FILE): each call becomes one line of
// FILE, written at once, instead of a dialog. Messages are answered Ok, Yes/No questions from
// MIRROWBY_DESKTOP_ANSWERS ("yes,no,..."; No when it runs out), dialogs are cancelled, nothing is
// opened or started. Ending processes is real. Named top-level windows that are shown, or change
// their caption while shown, are logged too, so a driver can tell when a window is up.
//
// Line format, fields separated by tabs, tabs and line breaks inside a field written as \t, \n, \r:
//   message  CAPTION  ICON  BUTTONS  TEXT
//   url      ADDRESS
//   start    PROGRAM  PARAMETER
//   terminate  FILENAME
//   shown    OBJECTNAME  CAPTION
//   caption  OBJECTNAME  CAPTION
class RecordingDesktop final : public QObject, public Desktop
{
public:
    // Installs one for this run when MIRROWBY_DESKTOP_LOG names a file; false otherwise.
    static bool InstallFromEnvironment();

    RecordingDesktop(const QString& logFile, const QStringList& answers);

    Answer Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                   Buttons buttons = Buttons::Ok) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggestedName = QString()) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString ChooseFolder(QWidget* parent, const QString& caption) override;
    bool OpenUrl(const QString& url) override;
    bool StartProgram(const QString& program, const QString& parameter) override;
    bool TerminateProcessesByName(const QString& fileName) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Log(const QStringList& fields);

    QString m_logFile;
    QStringList m_answers;
    QSet<QString> m_painted; // windows drawn at least once
};
