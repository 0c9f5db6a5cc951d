/*
 * Checks what Settings returns without a configuration file and with one. Each test points
 * MIRROWBY_CONFIG at a path in its own temporary folder before its first Settings call, so a real
 * configuration is not read.
 */
#include "service/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultsWithoutFile()
    {
        QTemporaryDir dir;
        qputenv("MIRROWBY_CONFIG", dir.filePath(QStringLiteral("absent.conf")).toLocal8Bit());
        QCOMPARE(Settings::FilePath(), dir.filePath(QStringLiteral("absent.conf")));
        QCOMPARE(Settings::ServiceBaseUrl(), QStringLiteral("http://127.0.0.1:18360/dovetrail/"));
        QCOMPARE(Settings::PresenceEndpoint(), QStringLiteral("http://127.0.0.1:18360/"));
        QCOMPARE(Settings::MailDomain(), QStringLiteral("qq.com"));
        QVERIFY(Settings::KeepResults());
    }

    void valuesFromFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.conf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // `host` holds only host and port; the scheme and the "/dovetrail/" path are added by
        // ServiceBaseUrl, while `presence_endpoint` is taken as a whole address.
        file.write("[service]\nhost=10.1.2.3:8080\npresence_endpoint=http://presence.example/\n"
                   "[export]\nmail_domain=foxmail.com\n[results]\njournal=Off\n");
        file.close();
        qputenv("MIRROWBY_CONFIG", path.toLocal8Bit());
        // Both tests share one process, so values kept from the earlier path would fail here.
        QCOMPARE(Settings::ServiceHost(), QStringLiteral("10.1.2.3:8080"));
        QCOMPARE(Settings::ServiceBaseUrl(), QStringLiteral("http://10.1.2.3:8080/dovetrail/"));
        QCOMPARE(Settings::PresenceEndpoint(), QStringLiteral("http://presence.example/"));
        QCOMPARE(Settings::MailDomain(), QStringLiteral("foxmail.com"));
        QVERIFY(!Settings::KeepResults());
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "SettingsTest.moc"
