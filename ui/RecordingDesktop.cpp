/*
 * Appends a line to a log file for each desktop call, and for window events caught by an event
 * filter on the application. Both go through Log, which escapes the fields, joins them with tabs
 * and opens the file anew each time. The application object has to exist before a recorder is
 * built, since the constructor installs the filter only on an existing instance. Prepared answers
 * are used up from the front, and first paints are remembered by object name.
 */
#include "ui/RecordingDesktop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <chrono>

namespace {

QString Escape(QString field)
{
    // The backslash goes first: done later, it would double the backslashes that the other
    // replacements put in. A tab comes out as \t and a literal backslash before a t as \\t, so a
    // reader can tell them apart.
    field.replace(u'\\', QStringLiteral("\\\\"));
    field.replace(u'\t', QStringLiteral("\\t"));
    field.replace(u'\n', QStringLiteral("\\n"));
    field.replace(u'\r', QStringLiteral("\\r"));
    return field;
}

QString IconName(Desktop::Icon icon)
{
    switch (icon) {
    case Desktop::Icon::Information:
        return QStringLiteral("information");
    case Desktop::Icon::Warning:
        return QStringLiteral("warning");
    case Desktop::Icon::Error:
        return QStringLiteral("error");
    case Desktop::Icon::Question:
        return QStringLiteral("question");
    case Desktop::Icon::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

bool RecordingDesktop::InstallFromEnvironment()
{
    const QString logFile = qEnvironmentVariable("MIRROWBY_DESKTOP_LOG");
    if (logFile.isEmpty())
        return false;
    // Empty parts are skipped, so "yes,,no" holds two answers, and an unset variable gives an
    // empty list that answers No to every question.
    const QStringList answers =
        qEnvironmentVariable("MIRROWBY_DESKTOP_ANSWERS").split(u',', Qt::SkipEmptyParts);
    // Lives as long as the application, like the Qt desktop it stands in for.
    auto* desktop = new RecordingDesktop(logFile, answers);
    desktop->setParent(QCoreApplication::instance());
    Desktop::Install(desktop);
    return true;
}

RecordingDesktop::RecordingDesktop(const QString& logFile, const QStringList& answers)
    : m_logFile(logFile), m_answers(answers)
{
    // A filter on the application object sees events before their receivers do, so no window has
    // to register itself.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void RecordingDesktop::Log(const QStringList& fields)
{
    // Escaping comes before joining, so the only bare tabs in a line are the separators. When the
    // file cannot be opened, the line is dropped and the caller carries on.
    QStringList escaped;
    for (const QString& field : fields)
        escaped.append(Escape(field));
    QFile file(m_logFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((escaped.join(u'\t') + u'\n').toUtf8());
}

Desktop::Answer RecordingDesktop::Message(QWidget*, const QString& text, const QString& caption, Icon icon,
                                          Buttons buttons)
{
    const bool question = buttons == Buttons::YesNo;
    Log({QStringLiteral("message"), caption, IconName(icon),
         question ? QStringLiteral("yesno") : QStringLiteral("ok"), text});
    if (!question)
        return Answer::Ok;
    // Only Yes/No questions reach this point, so an Ok message between two questions uses up no
    // answer. " Yes" counts as yes after trimming and lowering; other words give No.
    const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst().trimmed().toLower();
    return answer == u"yes" ? Answer::Yes : Answer::No;
}

QString RecordingDesktop::SaveFileName(QWidget*, const QString& caption, const QString& filter,
                                       const QString&)
{
    // The suggested name is not logged. The empty result is what a cancelled dialog gives.
    Log({QStringLiteral("save"), caption, filter});
    return {};
}

QString RecordingDesktop::OpenFileName(QWidget*, const QString& caption, const QString& filter)
{
    Log({QStringLiteral("open"), caption, filter});
    return {};
}

QString RecordingDesktop::ChooseFolder(QWidget*, const QString& caption)
{
    Log({QStringLiteral("folder"), caption});
    return {};
}

bool RecordingDesktop::OpenUrl(const QString& url)
{
    // The line is written even for a text that IsWebAddress rejects; the caller then gets false.
    Log({QStringLiteral("url"), url});
    return IsWebAddress(url);
}

bool RecordingDesktop::StartProgram(const QString& program, const QString& parameter)
{
    Log({QStringLiteral("start"), program, parameter});
    return true;
}

bool RecordingDesktop::TerminateProcessesByName(const QString& fileName)
{
    Log({QStringLiteral("terminate"), fileName});
    QtDesktop real;
    return real.TerminateProcessesByName(fileName);
}

bool RecordingDesktop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint && watched->isWidgetType()) {
        // The first time a window has been drawn, with the moment on the monotonic clock that
        // every process of the machine shares: start-up is timed to it. The moment is taken once
        // the paint that is about to happen is done, text and all.
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        // A paint of any child counts for its top-level window. The name is stored before the call
        // is queued, so further widgets painted in the same pass add no second line.
        if (!window->objectName().isEmpty() && !m_painted.contains(window->objectName())) {
            m_painted.insert(window->objectName());
            // The name is captured by value because the window may be gone when the queued call
            // runs. With the recorder as context object, Qt drops the call if the recorder is
            // destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this, name = window->objectName()] {
                    const auto now = std::chrono::steady_clock::now().time_since_epoch();
                    Log({QStringLiteral("painted"), name,
                         QString::number(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())});
                },
                Qt::QueuedConnection);
        }
    }
    if ((type == QEvent::Show || type == QEvent::WindowTitleChange) && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        // Captions given while a window is being made are not news to anyone.
        if (widget->isWindow() && !widget->objectName().isEmpty() &&
            (type == QEvent::Show || widget->isVisible()))
            Log({type == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("caption"),
                 widget->objectName(), widget->windowTitle()});
    }
    // The filter only watches: the base class returns false, so the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}
