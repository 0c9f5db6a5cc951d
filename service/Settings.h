#pragma once

#include <QString>

#include <optional>

// Every setting the program reads, with its default, from one INI file:
// <config folder>/mirrowby/mirrowby.conf, or the file named by MIRROWBY_CONFIG.
namespace Settings {

QString FilePath();

// host[:port] of the service; default 127.0.0.1:18360.
QString ServiceHost();
// "http://" + host + "/dovetrail/".
QString ServiceBaseUrl();
// Default "http://127.0.0.1:18360/".
QString PresenceEndpoint();
// Default "qq.com".
QString MailDomain();
// `results/journal`: whether the grids are kept in the results journal; default on. "0",
// "false", "off" and "no" (in any case) turn it off.
bool KeepResults();

// `dialogs/NAME`: the folder the file dialog NAME showed when the user last chose in it; the
// user's documents folder (XDG) the first time, or when that folder is gone.
QString DialogFolder(const QString& dialog);
void SetDialogFolder(const QString& dialog, const QString& folder);

// The value in force of a key above (its default when the file has none): "service/host",
// "service/presence_endpoint", "export/mail_domain", "results/journal" ("on" or "off"). Nothing for
// any other key.
std::optional<QString> ValueInForce(const QString& key);

inline constexpr auto kDefaultServiceHost = "127.0.0.1:18360";

} // namespace Settings
