/*
 * Takes the desktop's place in a test: calls are recorded in `calls`, and answers come from what
 * the test queued beforehand. Nothing is shown, opened, started or ended. The queues are used up
 * in the order of the calls, so a test fills them in the order it expects the dialogs.
 */
#include "tests/support/ScriptedDesktop.h"

// Gives copies in the order of recording, which stay valid after Clear.
QList<ScriptedDesktop::Call> ScriptedDesktop::CallsOf(const QString& kind) const
{
    QList<Call> found;
    for (const Call& call : calls) {
        if (call.kind == kind)
            found.append(call);
    }
    return found;
}

QList<ScriptedDesktop::Call> ScriptedDesktop::Messages() const
{
    return CallsOf(QStringLiteral("message"));
}

QStringList ScriptedDesktop::MessageTexts() const
{
    QStringList texts;
    for (const Call& call : Messages())
        texts.append(call.text);
    return texts;
}

Desktop::Answer ScriptedDesktop::Message(QWidget* parent, const QString& text, const QString& caption,
                                         Icon icon, Buttons buttons)
{
    calls.append({QStringLiteral("message"), text, caption, icon, buttons, parent});
    // Runs before the answer is taken, so the callback can still queue the answer to this very
    // message. It gets a copy of the call, because a growing list may move its elements and leave
    // a reference dangling.
    if (whileMessageOpen) {
        const Call open = calls.last(); // the callback may record more calls
        whileMessageOpen(open);
    }
    if (!answers.isEmpty())
        return answers.dequeue();
    return buttons == Buttons::YesNo ? Answer::No : Answer::Ok;
}

QString ScriptedDesktop::SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                      const QString&)
{
    calls.append({QStringLiteral("save"), caption, filter, Icon::None, Buttons::Ok, parent});
    // The save, open and folder dialogs share this one queue, so their paths must be queued in the
    // order the dialogs open. An empty string stands for a cancelled dialog.
    return paths.isEmpty() ? QString() : paths.dequeue();
}

QString ScriptedDesktop::SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                               QString& chosenFilter)
{
    const QString path = Desktop::SaveFileNameAndFilter(parent, caption, filter, chosenFilter);
    // Applied after the base class has set its own choice, so a queued filter wins. One is taken
    // even when the path came back empty.
    if (!filters.isEmpty())
        chosenFilter = filters.dequeue();
    return path;
}

QString ScriptedDesktop::OpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    calls.append({QStringLiteral("open"), caption, filter, Icon::None, Buttons::Ok, parent});
    return paths.isEmpty() ? QString() : paths.dequeue();
}

QString ScriptedDesktop::ChooseFolder(QWidget* parent, const QString& caption)
{
    calls.append({QStringLiteral("folder"), caption, QString(), Icon::None, Buttons::Ok, parent});
    return paths.isEmpty() ? QString() : paths.dequeue();
}

bool ScriptedDesktop::OpenUrl(const QString& url)
{
    calls.append({QStringLiteral("url"), url, QString(), Icon::None, Buttons::Ok, nullptr});
    // The address is recorded even when it is refused; the result depends only on its form.
    return IsWebAddress(url);
}

bool ScriptedDesktop::StartProgram(const QString& program, const QString& parameter)
{
    calls.append({QStringLiteral("start"), program, parameter, Icon::None, Buttons::Ok, nullptr});
    return startSucceeds;
}

bool ScriptedDesktop::TerminateProcessesByName(const QString& fileName)
{
    calls.append({QStringLiteral("terminate"), fileName, QString(), Icon::None, Buttons::Ok, nullptr});
    // Reports success although no process was touched, so the caller goes on as if the others had
    // ended.
    return true;
}
