#include "ui/Desktop.h"

#include "service/ProcessControl.h"
#include "service/Settings.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

namespace {

Desktop* g_installed = nullptr;

// There is no default label, so a compiler can warn when an icon is added without a case; None
// leaves the switch for the final return.
QMessageBox::Icon ToQt(Desktop::Icon icon)
{
    switch (icon) {
    case Desktop::Icon::Information:
        return QMessageBox::Information;
    case Desktop::Icon::Warning:
        return QMessageBox::Warning;
    case Desktop::Icon::Error:
        return QMessageBox::Critical;
    case Desktop::Icon::Question:
        return QMessageBox::Question;
    case Desktop::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// A dialog's name in the settings: the window it opens over and what it asks for, so each dialog
// of each window remembers its own folder.
QString DialogName(QWidget* parent, const char* kind)
{
    const QWidget* window = parent ? parent->window() : nullptr;
    const QString owner =
        window && !window->objectName().isEmpty() ? window->objectName() : QStringLiteral("program");
    return owner + u'/' + QLatin1StringView(kind);
}

// The file list's dates in the program's locale: the list itself writes them in the system's,
// English on a system without a Chinese locale.
class ProgramLocaleDates final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        constexpr int kDateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role == Qt::DisplayRole && index.column() == kDateColumn && files)
            return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// Opens `dialog` in the folder its name remembers and remembers the folder of the choice.
QString RunFileDialog(QFileDialog& dialog, const QString& name, const QString& suggestedName = QString())
{
    dialog.setProxyModel(new ProgramLocaleDates(&dialog));
    dialog.setDirectory(Settings::DialogFolder(name));
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().constFirst();
    const QFileInfo info(chosen);
    Settings::SetDialogFolder(name, dialog.fileMode() == QFileDialog::Directory ? info.absoluteFilePath()
                                                                                : info.absolutePath());
    return chosen;
}

} // namespace

// The pointer is looked up at each call, so a reference kept from before an Install still means
// the earlier desktop. An installed desktop has to be uninstalled before it is destroyed.
Desktop& Desktop::Current()
{
    static QtDesktop qtDesktop;
    return g_installed ? *g_installed : qtDesktop;
}

void Desktop::Install(Desktop* desktop)
{
    g_installed = desktop;
}

QString Desktop::SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                       QString& chosenFilter)
{
    const QString path = SaveFileName(parent, caption, filter);
    const QString name = QFileInfo(path).fileName();
    const QStringList entries = filter.split(QStringLiteral(";;"));
    // Filled in even when the path is empty, so a caller detects a cancel by the path, not by the
    // filter.
    chosenFilter = entries.value(0);
    for (const QString& entry : entries) {
        // "Text (*.txt *.log)" or a bare "*.txt".
        const qsizetype open = entry.lastIndexOf(u'(');
        // The last bracket counts, so a description may contain brackets itself: "Text (plain)
        // (*.txt)" gives "*.txt".
        const QString patterns =
            open >= 0 ? entry.mid(open + 1).chopped(entry.endsWith(u')') ? 1 : 0) : entry;
        for (const QString& pattern : patterns.split(u' ', Qt::SkipEmptyParts)) {
            // The wildcard has to match the whole name, ignoring case: with "Text (*.txt);;Log
            // (*.log)", "a.LOG" picks the second entry, while "a.log.bak" matches neither and
            // keeps the first.
            if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch()) {
                chosenFilter = entry;
                return path;
            }
        }
    }
    return path;
}

bool IsWebAddress(const QString& url)
{
    // Strict mode rejects malformed text instead of repairing it.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

QString WebAddress(const QString& text)
{
    const QString address = text.trimmed();
    if (address.isEmpty())
        return {};
    if (IsWebAddress(address))
        return address;
    // A scheme of its own, other than a host's port ("host:8080"), is never taken for a host.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(/|$))"));
    if (address.contains(QStringLiteral("://")) || scheme.match(address).hasMatch())
        return {};
    const QString withScheme = QStringLiteral("http://") + address;
    // Checked again with the scheme added: "host:99999" gets past the port test above but fails
    // here, its port being out of range.
    return IsWebAddress(withScheme) ? withScheme : QString();
}

bool OpenWebAddress(Desktop& desktop, const QString& text)
{
    const QString address = WebAddress(text);
    return !address.isEmpty() && desktop.OpenUrl(address);
}

Desktop::Answer QtDesktop::Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
                                   Buttons buttons)
{
    QMessageBox box(ToQt(icon), caption, text,
                    buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    // Messages carry the service's texts (the welcome, the sign-up data): never read as markup.
    box.setTextFormat(Qt::PlainText);
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Anything but Yes counts as No, including closing the box, so Answer::Cancel is not returned
    // from here.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString QtDesktop::SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                const QString& suggestedName)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    return RunFileDialog(dialog, DialogName(parent, "save"), suggestedName);
}

QString QtDesktop::SaveFileNameAndFilter(QWidget* parent, const QString& caption, const QString& filter,
                                         QString& chosenFilter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString path = RunFileDialog(dialog, DialogName(parent, "save"));
    chosenFilter = dialog.selectedNameFilter();
    return path;
}

QString QtDesktop::OpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog, DialogName(parent, "open"));
}

QString QtDesktop::ChooseFolder(QWidget* parent, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return RunFileDialog(dialog, DialogName(parent, "folder"));
}

bool QtDesktop::OpenUrl(const QString& url)
{
    // OpenUrl can be called without WebAddress, and openUrl would pass other schemes, such as
    // file, to their own handlers.
    if (!IsWebAddress(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

bool QtDesktop::StartProgram(const QString& program, const QString& parameter)
{
    // The braces make a list of one, so a parameter with spaces stays one argument.
    return QProcess::startDetached(program, {parameter});
}

bool QtDesktop::TerminateProcessesByName(const QString& fileName)
{
    // The leading :: selects the free function; without it the call would find this member and
    // recurse without end.
    return ::TerminateProcessesByName(fileName);
}
