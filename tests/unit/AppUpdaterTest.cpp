/*
 * Feeds argument text and scripted answers to the updater and checks what it parses, shows, opens
 * and returns. The parameter test covers ParseUpdaterParameter alone. The web site test runs
 * RunUpdater against a ScriptedDesktop, which hands out a queued answer and records the calls made
 * on it. The answer therefore has to be queued before the run, and the recorded calls are read
 * after it.
 */
#include "tests/support/ScriptedDesktop.h"
#include "updater/Updater.h"

#include <QTest>

class AppUpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void parameter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("locator");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("program");
        QTest::newRow("three parts") << "http://dl/u.rar,http://site/,Mirrowby.exe" << true
                                     << "http://dl/u.rar"
                                     << "http://site/"
                                     << "Mirrowby.exe";
        QTest::newRow("comma in the address") << "L,http://site/?a=1,2,Mirrowby.exe" << true << "L"
                                              << "http://site/?a=1,2"
                                              << "Mirrowby.exe";
        // Two commas are enough for a valid parameter; the parts themselves may be empty.
        QTest::newRow("empty parts") << ",," << true << ""
                                     << ""
                                     << "";
        QTest::newRow("one comma") << "L,http://site/" << false << ""
                                   << ""
                                   << "";
        QTest::newRow("none") << "" << false << ""
                              << ""
                              << "";
    }

    void parameter()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, locator);
        QFETCH(QString, site);
        QFETCH(QString, program);
        const auto parsed = ParseUpdaterParameter(text);
        QCOMPARE(parsed.has_value(), valid);
        // The three part columns count only for valid rows. In the invalid rows they are fillers,
        // since there is no result to read.
        if (parsed) {
            QCOMPARE(parsed->updateLocator, locator);
            QCOMPARE(parsed->webSiteAddress, site);
            QCOMPARE(parsed->programFileName, program);
        }
    }

    void offersTheWebSite_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("opened"); // null: nothing opened
        QTest::addColumn<bool>("question");
        const QStringList good{QStringLiteral("http://dl/u.rar,http://site.example/,Mirrowby.exe")};
        QTest::newRow("yes") << good << int(Desktop::Answer::Yes) << 0 << "http://site.example/" << true;
        // A refusal is still a normal end: the question is shown, nothing opens and the exit code
        // stays 0.
        QTest::newRow("no") << good << int(Desktop::Answer::No) << 0 << QString() << true;
        QTest::newRow("address without a scheme")
            << QStringList{QStringLiteral("u,www.site.example/get,Mirrowby.exe")} << int(Desktop::Answer::Yes)
            << 0 << "http://www.site.example/get" << true;
        // Yes is queued here too, yet a file: address gets a plain OK message and opens nothing,
        // still with exit code 0.
        QTest::newRow("not a web address") << QStringList{QStringLiteral("u,file:///etc/passwd,Mirrowby.exe")}
                                           << int(Desktop::Answer::Yes) << 0 << QString() << false;
        QTest::newRow("no parameter")
            << QStringList() << int(Desktop::Answer::Yes) << 2 << QString() << false;
        // Exactly one argument is accepted. None or two give exit code 2 and an OK message.
        QTest::newRow("two parameters")
            << (good + good) << int(Desktop::Answer::Yes) << 2 << QString() << false;
    }

    void offersTheWebSite()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, opened);
        QFETCH(bool, question);
        ScriptedDesktop desktop;
        desktop.answers.enqueue(static_cast<Desktop::Answer>(answer));
        QCOMPARE(RunUpdater(arguments, desktop), exitCode);
        const QList<ScriptedDesktop::Call> messages = desktop.Messages();
        // Each row expects a single message box. A failed compare leaves the function, so
        // messages[0] below is not reached on an empty list.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].caption, QStringLiteral("自动更新"));
        QCOMPARE(messages[0].buttons, question ? Desktop::Buttons::YesNo : Desktop::Buttons::Ok);
        const QList<ScriptedDesktop::Call> urls = desktop.CallsOf(QStringLiteral("url"));
        // The test is for null, not for empty, because null is what marks a row that opens
        // nothing.
        QCOMPARE(urls.size(), opened.isNull() ? 0 : 1);
        if (!opened.isNull())
            QCOMPARE(urls[0].text, opened);
        // It starts nothing and ends nothing.
        QVERIFY(desktop.CallsOf(QStringLiteral("start")).isEmpty());
        QVERIFY(desktop.CallsOf(QStringLiteral("terminate")).isEmpty());
    }
};

// The .mocinclude below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AppUpdaterTest)
#include "AppUpdaterTest.moc"
