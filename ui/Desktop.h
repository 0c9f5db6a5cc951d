#pragma once

#include <QString>

class QWidget;

// Everything the program asks of the desktop: modal messages, file and folder dialogs, opening
// a web address, starting a program, ending the program's processes. The program uses the Qt
// implementation; GUI tests install a scripted one, so no test waits on a real modal dialog.
class Desktop
{
public:
    enum class Icon
    {
        None,
        Information,
        Warning,
        Error,
        Question
    };
    enum class Buttons
    {
        Ok,
        YesNo
    };
    enum class Answer
    {
        Ok,
        Yes,
        No,
        Cancel
    };

    virtual ~Desktop() = default;

    virtual Answer Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                           Buttons buttons = Buttons::Ok) = 0;
    // The chosen path, or empty when the user cancels. `filter` uses Qt's "Text (*.txt);;..." form.
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& suggestedName = QString()) = 0;
    // The save dialog for a choice of file kinds: `chosenFilter` receives the entry of `filter`
    // that the user chose. By default the first entry whose patterns the chosen name matches,
    // else the first entry. It does not ask about replacing an existing file: the caller asks
    // about the file it will write, once it has given the name its extension.
    virtual QString SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                          QString& chosenFilter);
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual QString ChooseFolder(QWidget* parent, const QString& caption) = 0;
    // Opens only http and https addresses; false for anything else or when nothing opened it.
    virtual bool OpenUrl(const QString& url) = 0;
    // Starts `program` detached with `parameter` as its one argument, never through a shell.
    virtual bool StartProgram(const QString& program, const QString& parameter) = 0;
    // Ends every process of this user that runs a program file of that name, this one included
    // (then the call does not return). Whether the last termination attempted succeeded.
    virtual bool TerminateProcessesByName(const QString& fileName) = 0;

    // The desktop in use: the Qt one unless a test installed another.
    static Desktop& Current();
    // Installs `desktop` (not owned); nullptr restores the Qt one.
    static void Install(Desktop* desktop);
};

class QtDesktop final : public Desktop
{
public:
    Answer Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                   Buttons buttons = Buttons::Ok) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggestedName = QString()) override;
    QString SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                  QString& chosenFilter) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString ChooseFolder(QWidget* parent, const QString& caption) override;
    bool OpenUrl(const QString& url) override;
    bool StartProgram(const QString& program, const QString& parameter) override;
    bool TerminateProcessesByName(const QString& fileName) override;
};

// Whether `url` is an http or https address, the only kind the program opens.
bool IsWebAddress(const QString& url);
// The address to open for a web address as the service gives it: an http or https address as it
// stands, one without a scheme ("www.example.com", "example.com:8080/x") as http; empty for
// anything else (another scheme, no host).
QString WebAddress(const QString& text);
// Opens WebAddress(text) in the browser, when there is one. Whether it was handed over.
bool OpenWebAddress(Desktop& desktop, const QString& text);
