#include "service/Settings.h"

#include "service/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace Settings {

namespace {

QString Value(const QString& key, const QString& fallback)
{
    QSettings store(FilePath(), QSettings::IniFormat);
    const QString value = store.value(key).toString().trimmed();
    if (store.status() != QSettings::NoError)
        qCWarning(lcApp, "the settings file %s cannot be read; %s takes its default",
                  qUtf8Printable(FilePath()), qUtf8Printable(key));
    return value.isEmpty() ? fallback : value;
}

} // namespace

QString FilePath()
{
    const QString fromEnvironment = qEnvironmentVariable("MIRROWBY_CONFIG");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("mirrowby/mirrowby.conf"));
}

QString ServiceHost()
{
    return Value(QStringLiteral("service/host"), QString::fromLatin1(kDefaultServiceHost));
}

QString ServiceBaseUrl()
{
    return QStringLiteral("http://") + ServiceHost() + QStringLiteral("/dovetrail/");
}

QString PresenceEndpoint()
{
    // The default uses the built-in host, so changing service/host does not move this endpoint.
    return Value(QStringLiteral("service/presence_endpoint"),
                 QStringLiteral("http://") + QString::fromLatin1(kDefaultServiceHost) + u'/');
}

QString MailDomain()
{
    return Value(QStringLiteral("export/mail_domain"), QStringLiteral("qq.com"));
}

bool KeepResults()
{
    const QString value = Value(QStringLiteral("results/journal"), QStringLiteral("on")).toLower();
    // Any other word, misspelt ones included, leaves the journal on.
    return value != u"0" && value != u"false" && value != u"off" && value != u"no";
}

QString DialogFolder(const QString& dialog)
{
    const QString folder = Value(QStringLiteral("dialogs/") + dialog, QString());
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void SetDialogFolder(const QString& dialog, const QString& folder)
{
    QSettings store(FilePath(), QSettings::IniFormat);
    store.setValue(QStringLiteral("dialogs/") + dialog, folder);
}

std::optional<QString> ValueInForce(const QString& key)
{
    if (key == u"service/host")
        return ServiceHost();
    if (key == u"service/presence_endpoint")
        return PresenceEndpoint();
    if (key == u"export/mail_domain")
        return MailDomain();
    if (key == u"results/journal")
        return KeepResults() ? QStringLiteral("on") : QStringLiteral("off");
    return std::nullopt;
}

} // namespace Settings
