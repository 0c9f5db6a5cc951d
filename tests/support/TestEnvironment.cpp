/*
 * Builds a temporary folder tree for a test and points the process environment at it. Set changes
 * a variable and remembers its former state, so the constructor's variables and those a test adds
 * are all undone by the one loop in the destructor.
 */
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

TestEnvironment::TestEnvironment()
{
    QDir(Root()).mkpath(QStringLiteral("config"));
    QDir(Root()).mkpath(QStringLiteral("data"));
    QDir(Root()).mkpath(QStringLiteral("runtime"));
    // Qt accepts a runtime folder only when it is private.
    QFile::setPermissions(Path(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Set("XDG_DATA_HOME", Path(QStringLiteral("data")));
    Set("XDG_RUNTIME_DIR", Path(QStringLiteral("runtime")));
    Set("MIRROWBY_CONFIG", ConfigFile());
}

TestEnvironment::~TestEnvironment()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (m_wasSet.value(it.key()))
            qputenv(it.key().constData(), it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TestEnvironment::Set(const char* name, const QString& value)
{
    const QByteArray key(name);
    // Only the first call for a name saves its state, or a second call would make the test's own
    // value the one restored. m_wasSet tells an unset variable from an empty one.
    if (!m_saved.contains(key)) {
        m_wasSet[key] = qEnvironmentVariableIsSet(name);
        m_saved[key] = qgetenv(name);
    }
    qputenv(name, value.toUtf8());
}

void TestEnvironment::SetSetting(const QString& key, const QString& value)
{
    QSettings settings(ConfigFile(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}
