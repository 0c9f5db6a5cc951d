/*
 * Splits the single argument into its parts and turns it into a notice or a question. The exit
 * code is 2 for unusable arguments, otherwise 0, whatever the user answers.
 */
#include "updater/Updater.h"

#include "ui/Desktop.h"

namespace {

const QString kCaption = QStringLiteral("自动更新");

} // namespace

std::optional<UpdaterParameter> ParseUpdaterParameter(const QString& text)
{
    // The middle part may itself hold commas: "a,b,c,d" gives "a", "b,c" and "d". With a single
    // comma both searches find the same place, and with none the first gives -1.
    const qsizetype first = text.indexOf(u',');
    const qsizetype last = text.lastIndexOf(u',');
    if (first < 0 || last == first)
        return std::nullopt;
    return UpdaterParameter{text.left(first), text.mid(first + 1, last - first - 1), text.mid(last + 1)};
}

int RunUpdater(const QStringList& arguments, Desktop& desktop)
{
    const auto parameter = arguments.size() == 1 ? ParseUpdaterParameter(arguments.front()) : std::nullopt;
    if (!parameter) {
        desktop.Message(nullptr, QStringLiteral("自动更新由 Mirrowby 在发现新版本时启动，无需单独运行。"),
                        kCaption, Desktop::Icon::Information);
        return 2;
    }
    // Without a usable address there is nothing to open, so the user gets the plain notice instead
    // of the question.
    const QString site = WebAddress(parameter->webSiteAddress);
    if (site.isEmpty()) {
        desktop.Message(nullptr, QStringLiteral("Mirrowby 有新版本可用，请到官方网站下载新版本。"), kCaption,
                        Desktop::Icon::Information);
        return 0;
    }
    const Desktop::Answer answer = desktop.Message(
        nullptr,
        QStringLiteral("Mirrowby 有新版本可用，请到官方网站下载新版本。\n\n是否现在打开官方网站？\n") + site,
        kCaption, Desktop::Icon::Question, Desktop::Buttons::YesNo);
    if (answer == Desktop::Answer::Yes)
        desktop.OpenUrl(site);
    return 0;
}
