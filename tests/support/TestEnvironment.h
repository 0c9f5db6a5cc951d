#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// A private corner of the file system for one test: data, config and runtime folders, with the
// environment pointing at them (XDG_DATA_HOME, XDG_RUNTIME_DIR, MIRROWBY_CONFIG). The former
// values come back when it goes.
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString Root() const { return m_root.path(); }
    QString Path(const QString& relative) const { return m_root.filePath(relative); }
    QString ConfigFile() const { return Path(QStringLiteral("config/mirrowby.conf")); }
    // The program's data folder under this environment.
    QString DataFolder() const { return Path(QStringLiteral("data/mirrowby")); }

    // Writes `value` under `key` into the settings file.
    void SetSetting(const QString& key, const QString& value);
    void SetServiceHost(const QString& host) { SetSetting(QStringLiteral("service/host"), host); }
    // Sets a variable for the life of this environment.
    void Set(const char* name, const QString& value);

private:
    QTemporaryDir m_root;
    QMap<QByteArray, QByteArray> m_saved;
    QMap<QByteArray, bool> m_wasSet;
};
