#include "tests/gui/AppFixture.h"

#include "app/SingleInstance.h"
#include "service/Application.h"
#include "service/FieldCipher.h"
#include "service/Gbk.h"
#include "service/ProgramInfo.h"
#include "service/ServiceProtocol.h"
#include "tests/support/LoopbackResponder.h"
#include "ui/Tmessage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name of the running test executable, which is what the program is expected to pass when it
// ends itself.
QString OwnFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

} // namespace

class AppStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    // Qt's own dialogs speak Chinese with the rest of the interface, whatever the system's
    // language: the buttons of a message box, the labels of the save dialog.
    void standardDialogsSpeakChinese()
    {
        // Without this file Qt falls back to its built-in English texts, which says nothing about
        // the program, so the test is skipped instead of failed.
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                           QStringLiteral("/qtbase_zh_CN.qm")))
            QSKIP("Qt's Chinese translations (qt6-translations-l10n) are not installed");
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("提示"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("*.txt (*.txt)"));
        // Qt's own dialog is forced because the labels are looked up as child widgets by object
        // name; with a native dialog those widgets would not be there to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Switching to saving also changes the default title from the one for opening, which is
        // the text checked next.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("另存为"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(),
                 QStringLiteral("查找范围："));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(),
                 QStringLiteral("文件名称(&N)："));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))->text(),
                 QStringLiteral("文件类型："));
    }

    // Each file dialog opens in the folder it was last used in, the documents folder the first
    // time, and writes its dates in Chinese like the rest of the interface.
    void fileDialogsRememberTheirFolderAndSpeakChinese()
    {
        TestEnvironment env;
        // A home of the test's own, whose documents folder (XDG) is the first folder shown.
        env.Set("HOME", env.Path(QStringLiteral("home")));
        env.Set("XDG_CONFIG_HOME", env.Path(QStringLiteral("home/.config")));
        QCOMPARE(QLocale().language(), QLocale::Chinese);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        QFile listed(documents + QStringLiteral("/numbers.txt"));
        QVERIFY(listed.open(QIODevice::WriteOnly));
        listed.close();
        const QString elsewhere = env.Path(QStringLiteral("exports"));
        QVERIFY(QDir().mkpath(elsewhere));
        QWidget owner;
        owner.setObjectName(QStringLiteral("TformMain"));
        QStringList shownIn;
        QString dateShown;
        const auto answer = [&](const QString& choose) {
            QTimer::singleShot(0, qApp, [&, choose] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                shownIn.append(dialog->directory().absolutePath());
                auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
                if (list && shownIn.last() == documents) {
                    // The folder is listed on a thread of the dialog's own.
                    (void)QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) > 0; },
                                          5000);
                    if (list->model()->rowCount(list->rootIndex()) > 0)
                        dateShown = list->model()->index(0, 3, list->rootIndex()).data().toString();
                }
                const QFileInfo chosen(choose);
                dialog->setDirectory(chosen.absolutePath());
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(chosen.fileName());
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            });
        };
        QtDesktop desktop;
        QString filter;
        answer(elsewhere + QStringLiteral("/members.txt"));
        QCOMPARE(desktop.SaveFileNameAndFilter(&owner, QString(), QStringLiteral("*.txt"), filter),
                 elsewhere + QStringLiteral("/members.txt"));
        answer(elsewhere + QStringLiteral("/again.txt"));
        desktop.SaveFileNameAndFilter(&owner, QString(), QStringLiteral("*.txt"), filter);
        // Another dialog of the window keeps its own folder.
        answer(documents + QStringLiteral("/numbers.txt"));
        QCOMPARE(desktop.OpenFileName(&owner, QString(), QStringLiteral("*.txt")),
                 documents + QStringLiteral("/numbers.txt"));
        QCOMPARE(shownIn, (QStringList{documents, elsewhere, documents}));
        const QDateTime modified = QFileInfo(listed).lastModified();
        QCOMPARE(dateShown,
                 QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    }

    // Docks and task bars find the menu entry of the program's windows: on X11 by the class of
    // WM_CLASS (the application name) matching the entry's StartupWMClass, on Wayland by the
    // app_id (the desktop file name) matching the entry's file name. The windows carry the icon.
    void theDesktopFindsTheMenuEntry()
    {
        const QString entryName = QString::fromLatin1(DesktopEntryName());
        QSettings entry(QStringLiteral(MIRROWBY_SOURCE_DIR "/packaging/") + entryName +
                            QStringLiteral(".desktop"),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(),
                 QCoreApplication::applicationName());
        QCOMPARE(QGuiApplication::desktopFileName(), entryName);
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), entryName);
        SetProgramIcon();
        QVERIFY(!QApplication::windowIcon().pixmap(48).isNull());
    }

    void writesTheCategoryFileAndAsksForTheStartupInformation()
    {
        AppRun run;
        // An older, longer file of that name is replaced.
        QDir().mkpath(run.env.DataFolder());
        QFile old(run.env.DataFolder() + QStringLiteral("/Info.ini"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Filler longer than the real file. If the start wrote over it without shortening it
        // first, a tail of x would remain and the byte comparison would fail.
        old.write(QByteArray(20000, 'x'));
        old.close();

        QVERIFY(run.StartConnected());
        QCOMPARE(ReadAll(run.env.DataFolder() + QStringLiteral("/Info.ini")),
                 ReadAll(QStringLiteral(MIRROWBY_SOURCE_DIR "/data/Info.ini")));
        const QList<QStringList> requests = run.service.Requests(QStringLiteral("getinfo.asp"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].size(), 2);
        // The probe text is a constant known to both sides, so deciphering it with the key from
        // the same request shows that key and cipher fit together.
        QCOMPARE(DecipherField(requests[0][0], requests[0][1]), kProbeText);
        // Six pairs of a capital letter and a number from 0 to 11, as in A0B11C7D10E3F9. The
        // length therefore varies from 12 to 18 characters.
        QVERIFY(
            QRegularExpression(QStringLiteral("^([A-Z](1[01]|[0-9])){6}$")).match(requests[0][1]).hasMatch());

        // Before any login: only the two sizes hold values.
        QCOMPARE(LoginRecord.pageSize, 100);
        QCOMPARE(LoginRecord.batchSize, 5);
        QVERIFY(LoginRecord.userName.isEmpty() && LoginRecord.passwordDigest.isEmpty());
        QVERIFY(LoginRecord.memberBalance.isEmpty() && LoginRecord.groupBalance.isEmpty());
        QVERIFY(run.login().isVisible());
        QVERIFY(!run.workspace().isVisible());
        QVERIFY(run.desktop.calls.isEmpty());
    }

    void secondCopyIsRefused()
    {
        AppRun run;
        SingleInstanceLock firstCopy;
        // The test holds the lock itself and so plays the part of the first copy.
        QVERIFY(firstCopy.TryAcquire(Application::Title()));

        // Start reports false for a refused copy. The checks below show that it gives up before
        // writing the file, starting a worker or creating the main window.
        QVERIFY(!run.Start());
        QCOMPARE(run.desktop.calls.size(), 1);
        const ScriptedDesktop::Call message = run.desktop.calls[0];
        QCOMPARE(message.text, QStringLiteral("您已经打开了本软件,请不要多开。"));
        QCOMPARE(message.caption, QStringLiteral("提示"));
        QCOMPARE(message.icon, Desktop::Icon::None);
        QCOMPARE(message.buttons, Desktop::Buttons::Ok);
        // Nothing written, nothing started.
        QVERIFY(!QFile::exists(run.env.DataFolder() + QStringLiteral("/Info.ini")));
        QCOMPARE(WorkerThread::LiveCount(), 0);
        QVERIFY(!run.windows.formMain);
    }

    void copyUnderAnotherNameStarts()
    {
        AppRun run;
        SingleInstanceLock firstCopy;
        QVERIFY(firstCopy.TryAcquire(Application::Title()));
        const QString title = Application::Title();
        // The lock goes by the application title, so a different title makes a different lock even
        // while the first is held.
        Application::SetTitle(title + QStringLiteral("-other"));
        // The result is kept and checked after the title is restored. A failing QVERIFY leaves the
        // function at once, and the changed title would then carry over into the following tests.
        const bool started = run.StartConnected();
        Application::SetTitle(title);
        QVERIFY(started);
        QVERIFY(run.desktop.calls.isEmpty());
        QCOMPARE(run.service.RequestCount(QStringLiteral("getinfo.asp")), 1);
    }

    void categoryFileThatCannotBeWrittenStopsTheStart()
    {
        AppRun run;
        // A folder in the file's place: no user, however privileged, can write it.
        QVERIFY(QDir().mkpath(run.env.DataFolder() + QStringLiteral("/Info.ini")));

        // Start still reports true: the windows exist and the program runs, only the connection is
        // not attempted. StartConnected would not fit here, because the window stays in the
        // connecting state.
        QVERIFY(run.Start());
        QCOMPARE(run.desktop.calls.size(), 1);
        const ScriptedDesktop::Call message = run.desktop.calls[0];
        QVERIFY2(message.text.contains(QStringLiteral("Info.ini")), qPrintable(message.text));
        // The system's reason, in Chinese when Qt's translations are installed.
        QVERIFY2(message.text.contains(QStringLiteral("directory"), Qt::CaseInsensitive) ||
                     message.text.contains(QStringLiteral("目录")),
                 qPrintable(message.text));
        QCOMPARE(message.caption, Application::Title());
        QCOMPARE(message.icon, Desktop::Icon::Error);
        // No worker: the window stays connecting and refuses the login.
        QCOMPARE(WorkerThread::LiveCount(), 0);
        QVERIFY(run.login().Connecting());
        // Drops the file error so that the list below holds just the answer to the login click.
        run.desktop.Clear();
        run.login().Tsname->setText(QStringLiteral("demo"));
        run.login().Tspass->setText(QStringLiteral("demo123"));
        QTest::mouseClick(run.login().sButton1, Qt::LeftButton);
        QCOMPARE(run.desktop.MessageTexts(), QStringList{QStringLiteral("正在连接服务器，请稍后。")});
        QCOMPARE(run.service.RequestCount(QStringLiteral("Login.asp")), 0);
    }

    void startupReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<bool>("newsShown");
        QTest::addColumn<QString>("news");
        QTest::addColumn<QString>("fields"); // the stored fields, joined by "|"

        QTest::newRow("seven fields")
            << QStringLiteral("A*B*-*d*e*f*https://dl.example/g.rar") << QStringLiteral("A - B") << true
            << false << QString() << QStringLiteral("A|B|-|d|e|f|https://dl.example/g.rar|||");
        QTest::newRow("V2.0 in lower case")
            << QStringLiteral("Mirrowby v2.0*B*-") << QStringLiteral("Mirrowby v2.0 - B") << false << false
            << QString() << QStringLiteral("Mirrowby v2.0|B|-");
        QTest::newRow("V2.05") << QStringLiteral("Mirrowby V2.05*B*-") << QStringLiteral("Mirrowby V2.05 - B")
                               << false << false << QString() << QStringLiteral("Mirrowby V2.05|B|-");
        QTest::newRow("V2.1") << QStringLiteral("Mirrowby V2.1*B*-*d*e*f*http://dl.example/u.rar")
                              << QStringLiteral("Mirrowby V2.1 - B") << true << false << QString()
                              << QStringLiteral("Mirrowby V2.1|B|-|d|e|f|http://dl.example/u.rar");
        QTest::newRow("two stars in a row") << QStringLiteral("V2.0**B*-") << QStringLiteral("V2.0 - B")
                                            << false << false << QString() << QStringLiteral("V2.0|B|-");
        QTest::newRow("quoted star") << QStringLiteral("\"V2.0*x\"*B*-") << QStringLiteral("\"V2.0*x\" - B")
                                     << false << false << QString() << QStringLiteral("\"V2.0*x\"|B|-");
        QTest::newRow("trailing line feed") << QStringLiteral("V2.0*B*-*w\n") << QStringLiteral("V2.0 - B")
                                            << false << false << QString() << QStringLiteral("V2.0|B|-|w");
        QTest::newRow("news space hyphen")
            << QStringLiteral("V2.0*B* -*w") << QStringLiteral("V2.0 - B") << false << true
            << QStringLiteral(" -") << QStringLiteral("V2.0|B| -|w");
        QTest::newRow("eleven fields")
            << QStringLiteral("V2.0*B*新版上线*4*5*6*7*8*9*10*11") << QStringLiteral("V2.0 - B") << false
            << true << QStringLiteral("新版上线") << QStringLiteral("V2.0|B|新版上线|4|5|6|7|8|9|10");
    }

    void startupReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, caption);
        QFETCH(bool, offer);
        QFETCH(bool, newsShown);
        QFETCH(QString, news);
        QFETCH(QString, fields);

        AppRun run(reply);
        QVERIFY(run.StartConnected());
        QCOMPARE(run.login().windowTitle(), caption);
        QCOMPARE(run.workspace().windowTitle(), caption);
        QVERIFY(!run.login().Connecting());
        const QStringList expected = fields.split(u'|');
        // Goes through all ten stored fields, not just those in the row. value(i) gives an empty
        // string past the end of the list, so "V2.0|B|-" also requires the other seven to be empty
        // and catches leftovers from an earlier run.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(StartupInfo.fields[static_cast<size_t>(i)], expected.value(i));

        const QList<ScriptedDesktop::Call> messages = run.desktop.Messages();
        QCOMPARE(messages.size(), offer ? 1 : 0);
        if (offer) {
            QCOMPARE(messages[0].text, QStringLiteral("发现最新版本，是否需要更新？确定更新点是。"));
            QCOMPARE(messages[0].caption, QStringLiteral("提示"));
            QCOMPARE(messages[0].icon, Desktop::Icon::None);
            QCOMPARE(messages[0].buttons, Desktop::Buttons::YesNo);
        }
        // A declined offer goes on to the news.
        TFormmessage* window = run.login().NewsWindow();
        // The pointer is null when no news was shown, so its presence is compared first and the
        // window is examined only if there is one.
        QCOMPARE(window != nullptr, newsShown);
        if (window) {
            QVERIFY(window->isVisible());
            QCOMPARE(window->sMemo1->toPlainText(), QStringLiteral("\n       ") + news);
        }
        QVERIFY(run.desktop.CallsOf(QStringLiteral("terminate")).isEmpty());
    }

    void newsWindowPlacesItselfAndShowsTheMoment()
    {
        AppRun run(QStringLiteral("V2.0*B*今天更新*w"));
        // The label shows whole seconds, so the window of accepted times is widened by a second on
        // each side.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(run.StartConnected());
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        TFormmessage* window = run.login().NewsWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("最新消息"));
        QCOMPARE(window->size(), QSize(273, 157));
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window->sLabelFX21->text(), QStringLiteral("发布日期:"));
        const QString shown = window->sLabelFX1->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(shown)
                     .hasMatch(),
                 qPrintable(shown));
        const QDateTime moment = QDateTime::fromString(shown, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Cuts the lower bound to a whole second, because the shown time has no milliseconds. A
        // start at 12:00:05.700 gives a bound of 12:00:04.000, and the label 12:00:05 lies above
        // it.
        QVERIFY(moment >= before.addMSecs(-before.time().msec()) && moment <= after);
        const QRect screen = window->screen()->geometry();
        // The place is reckoned from the full screen size, frame included, with 220 pixels from
        // the top of the window to the bottom of the screen and a gap of 2 at the right. On a
        // screen 1280 wide, a frame of 273 starts at 1005.
        QCOMPARE(window->frameGeometry().top(), screen.height() - 220);
        QCOMPARE(window->frameGeometry().left(), screen.width() - window->frameGeometry().width() - 2);
        QCOMPARE(window->focusWidget(), static_cast<QWidget*>(window->sMemo1));
        window->close();
        QVERIFY(!window->isVisible());
        // Closing hides the window but does not destroy it; the login window still returns the
        // same object.
        QCOMPARE(run.login().NewsWindow(), window);
    }

    void updateAccepted()
    {
        AppRun run(
            QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6*http://dl.example/u.rar*8"));
        // Queued before the start, because the offer appears while StartConnected is running.
        run.desktop.answers.enqueue(Desktop::Answer::Yes);
        QVERIFY(run.StartConnected());

        const QString updater = run.env.DataFolder() + QStringLiteral("/自动更新.exe");
        QCOMPARE(ReadAll(updater), ReadAll(QStringLiteral(MIRROWBY_BIN_DIR "/mirrowby-updater")));
        QVERIFY(QFileInfo(updater).isExecutable());
        QCOMPARE(ReadAll(run.env.DataFolder() + QStringLiteral("/unrar.dll")),
                 ReadAll(QStringLiteral(MIRROWBY_SOURCE_DIR "/updater/unrar-stand-in.txt")));

        const QList<ScriptedDesktop::Call> starts = run.desktop.CallsOf(QStringLiteral("start"));
        QCOMPARE(starts.size(), 1);
        // The recorded start call holds the program in text and its arguments in caption. The
        // arguments are the seventh field of the reply, the fourth field and a fixed program name,
        // joined by commas.
        QCOMPARE(starts[0].text, updater);
        QCOMPARE(starts[0].caption,
                 QStringLiteral("http://dl.example/u.rar,http://site.example/,Mirrowby.exe"));
        // The program then ends itself by its actual file name; no news follows.
        const QList<ScriptedDesktop::Call> ends = run.desktop.CallsOf(QStringLiteral("terminate"));
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].text, OwnFileName());
        // Ending must be the last call: the updater has to be started while the program is still
        // there to do it.
        QCOMPARE(run.desktop.calls.last().kind, QStringLiteral("terminate"));
        QVERIFY(!run.login().NewsWindow());
    }

    void updateDeclined()
    {
        AppRun run(
            QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6*http://dl.example/u.rar*8"));
        run.desktop.answers.enqueue(Desktop::Answer::No);
        QVERIFY(run.StartConnected());
        // Both files are written after the user agrees, so a refusal leaves the data folder
        // without them.
        QVERIFY(!QFile::exists(run.env.DataFolder() + QStringLiteral("/自动更新.exe")));
        QVERIFY(!QFile::exists(run.env.DataFolder() + QStringLiteral("/unrar.dll")));
        QVERIFY(run.desktop.CallsOf(QStringLiteral("start")).isEmpty());
        QVERIFY(run.desktop.CallsOf(QStringLiteral("terminate")).isEmpty());
        QVERIFY(run.login().NewsWindow());
        QCOMPARE(run.login().NewsWindow()->sMemo1->toPlainText(), QStringLiteral("\n       有新闻"));
    }

    void updateThatCannotGoAhead_data()
    {
        QTest::addColumn<QString>("blocked"); // a file name whose place a folder takes
        QTest::addColumn<bool>("startSucceeds");
        // The updater itself could be written in this case, but it is not started unless both
        // files are in place.
        QTest::newRow("library cannot be written") << QStringLiteral("unrar.dll") << true;
        QTest::newRow("updater cannot be written") << QStringLiteral("自动更新.exe") << true;
        QTest::newRow("updater does not start") << QString() << false;
    }

    void updateThatCannotGoAhead()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, startSucceeds);
        AppRun run(
            QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6*http://dl.example/u.rar*8"));
        // A folder of the same name blocks the writing of the file, whatever rights the user has.
        if (!blocked.isEmpty())
            QVERIFY(QDir().mkpath(run.env.DataFolder() + u'/' + blocked));
        run.desktop.startSucceeds = startSucceeds;
        run.desktop.answers.enqueue(Desktop::Answer::Yes);
        QVERIFY(run.StartConnected());
        // The program goes on as it was: no further message, no end, no news.
        QCOMPARE(run.desktop.Messages().size(), 1);
        // In the two rows with a blocked file the start is not even attempted, hence 0. In the
        // third row it is attempted once and fails.
        QCOMPARE(run.desktop.CallsOf(QStringLiteral("start")).size(), startSucceeds ? 0 : 1);
        QVERIFY(run.desktop.CallsOf(QStringLiteral("terminate")).isEmpty());
        // The reply does carry news, but accepting the offer leaves the path that leads to it,
        // even when the update then fails. Declining is what continues to the news.
        QVERIFY(!run.login().NewsWindow());
        QCOMPARE(run.login().windowTitle(), QStringLiteral("Mirrowby V2.1 - B"));
    }

    void noUsableReplyEndsTheProgram_data()
    {
        QTest::addColumn<QString>("reply"); // null: the page answers nothing
        QTest::newRow("empty reply") << QString();
        QTest::newRow("reply without a star") << QStringLiteral("Mirrowby V2.0 - 维护中");
        // Replies that would offer an update they cannot carry.
        QTest::newRow("single star") << QStringLiteral("*");
        QTest::newRow("garbage with a star") << QStringLiteral("\x01\x7f俄*蒳\x1b[2J*\u00ff");
        QTest::newRow("too few fields for the update")
            << QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6");
        QTest::newRow("update locator not a web address")
            << QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6*file:///etc/passwd*8");
        QTest::newRow("update locator without a host")
            << QStringLiteral("Mirrowby V2.1*B*有新闻*http://site.example/*v*6*http://*8");
    }

    void noUsableReplyEndsTheProgram()
    {
        QFETCH(QString, reply);
        AppRun run(reply);
        QVERIFY(run.StartConnected());
        QVERIFY(!run.login().NewsWindow());
        QCOMPARE(run.desktop.calls.size(), 2);
        QCOMPARE(run.desktop.calls[0].kind, QStringLiteral("message"));
        QCOMPARE(run.desktop.calls[0].text, QStringLiteral("连接服务器失败，请检查您的网络连接！"));
        QCOMPARE(run.desktop.calls[0].caption, QStringLiteral("提示"));
        QCOMPARE(run.desktop.calls[0].buttons, Desktop::Buttons::Ok);
        QCOMPARE(run.desktop.calls[1].kind, QStringLiteral("terminate"));
        QCOMPARE(run.desktop.calls[1].text, OwnFileName());
        QCOMPARE(run.login().windowTitle(), TMainForm::ConnectingCaption());
        QVERIFY(StartupInfo.title().isEmpty());
    }

    // A start-up reply dripped a byte at a time, never stalling, ends like no reply once the time
    // limit is up.
    void startupReplyThatTakesTooLongEndsTheProgram()
    {
        AppRun run(kQuietStartup);
        // The quiet start-up reply, a byte every 100 ms: a usable reply, had it been waited for.
        const std::string reply = ToGbk(kQuietStartup).toStdString();
        LoopbackResponder dripping([reply](const std::string&, const LoopbackResponder::Send& send) {
            if (!send(LoopbackResponder::ChunkedHead("text/plain; charset=gbk")))
                return;
            for (const char byte : reply) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!send(LoopbackResponder::Chunk(std::string_view(&byte, 1))))
                    return;
            }
            send(LoopbackResponder::Chunk({}));
        });
        run.env.SetServiceHost(QStringLiteral("127.0.0.1:%1").arg(dripping.Port()));
        HttpLimits limits = WaitedRequestLimits();
        limits.totalMs = 800;
        LoginRecord = TLoginRecord();
        QVERIFY(CreateLoginWindow(run.windows));
        run.login().SetRequestLimits(limits);
        run.login().show();
        run.login().Connect();
        CreateOtherWindows(run.windows);
        QVERIFY(run.WaitForWorkers());
        QCOMPARE(run.desktop.MessageTexts(),
                 QStringList{QStringLiteral("连接服务器失败，请检查您的网络连接！")});
        QCOMPARE(run.desktop.CallsOf(QStringLiteral("terminate")).size(), 1);
        QCOMPARE(run.login().windowTitle(), TMainForm::ConnectingCaption());
        QCOMPARE(dripping.Requests(), 1);
    }
};

QTEST_MAIN(AppStartupTest)
#include "AppStartupTest.moc"
