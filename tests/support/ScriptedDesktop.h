#pragma once

#include "ui/Desktop.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// Records every desktop call and answers from queues; installs itself for its lifetime.
// With an empty queue a message is answered Ok (or No for Yes/No), a dialog is cancelled.
class ScriptedDesktop final : public Desktop
{
public:
    struct Call
    {
        QString kind;    // "message", "save", "open", "folder", "url", "start", "terminate"
        QString text;    // message text, dialog caption, address, program or program file name
        QString caption; // message caption, dialog filter or program parameter
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
        QWidget* parent = nullptr;
    };

    ScriptedDesktop() { Desktop::Install(this); }
    ~ScriptedDesktop() override { Desktop::Install(nullptr); }

    QList<Call> calls;
    QQueue<Answer> answers;
    QQueue<QString> paths;   // answers to save, open and folder dialogs
    QQueue<QString> filters; // the filters chosen in save dialogs that offer a choice
    bool startSucceeds = true;
    // Runs while a message is open, before it is answered (the message's call is already recorded).
    std::function<void(const Call&)> whileMessageOpen;

    QList<Call> Messages() const;
    QList<Call> CallsOf(const QString& kind) const;
    QStringList MessageTexts() const;
    void Clear() { calls.clear(); }

    Answer Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                   Buttons buttons = Buttons::Ok) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggestedName = QString()) override;
    // Recorded as "save"; the chosen filter comes from `filters`, else as the desktop infers it.
    QString SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                  QString& chosenFilter) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString ChooseFolder(QWidget* parent, const QString& caption) override;
    bool OpenUrl(const QString& url) override;
    bool StartProgram(const QString& program, const QString& parameter) override;
    // Recorded only: a test process never ends itself this way.
    bool TerminateProcessesByName(const QString& fileName) override;
};
