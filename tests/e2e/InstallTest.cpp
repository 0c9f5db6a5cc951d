// The program as a package installs it: `cmake --install` under the prefix /usr into a temporary
// DESTDIR, the menu entry and metainfo checked by the desktop's own validators, the service unit
// by systemd, and the installed programs answering --help and --version without a display.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The build supplies the id, and the names of the menu entry, icon and metainfo files all derive
// from it.
const QString kAppId = QStringLiteral(MIRROWBY_APP_ID);

// The result of one tool run. Callers test `finished` together with `exitCode`, because the code
// means nothing when the tool did not start, timed out or crashed.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool to its end and blocks meanwhile, collecting both output streams. It reports no
// failure itself: a tool that cannot be started simply comes back with `finished` false.
Run RunTool(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    // The limit is five minutes. The exit status is looked at only after the process has ended,
    // and a crash counts as not finished.
    run.finished = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The validators are installed with the project's other dependencies, so a missing one is a
// broken set-up rather than a reason to skip.
QString RequiredTool(const QString& name, const char* package)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        qWarning("%s is missing: scripts/setup.sh installs it with the package %s", qPrintable(name),
                 package);
    // Empty when the tool is missing. Each caller turns that into a failure with its own QVERIFY,
    // which leaves by a plain return and so cannot be used in a function that returns a value.
    return path;
}

} // namespace

class InstallTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_destDir;

    // CMake puts DESTDIR in front of the absolute prefix, so "bin/mirrowby" is found at
    // usr/bin/mirrowby below the temporary directory.
    QString Installed(const QString& path) const { return m_destDir.filePath(u"usr/"_s + path); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_destDir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without DESTDIR the install would write to the real /usr.
        environment.insert(u"DESTDIR"_s, m_destDir.path());
        const Run run = RunTool(
            QStringLiteral(MIRROWBY_CMAKE_COMMAND),
            {u"--install"_s, QStringLiteral(MIRROWBY_BUILD_DIR), u"--prefix"_s, u"/usr"_s}, environment);
        QVERIFY2(run.finished && run.exitCode == 0, (run.out + run.err).constData());
    }

    void installsTheProgramsAndTheirDesktopFiles()
    {
        const QStringList programs = QDir(Installed(u"bin"_s)).entryList(QDir::Files, QDir::Name);
        // The whole sorted list is compared, so an additional program in bin fails the test just
        // as a missing one does.
        QCOMPARE(programs, (QStringList{u"dovetrail-server"_s, u"mirrowby"_s, u"mirrowby-lists"_s,
                                        u"mirrowby-updater"_s}));
        for (const QString& file : {u"share/applications/%1.desktop"_s.arg(kAppId),
                                    u"share/icons/hicolor/scalable/apps/%1.svg"_s.arg(kAppId),
                                    u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId),
                                    u"lib/systemd/system/dovetrail-server.service"_s})
            QVERIFY2(QFile::exists(Installed(file)), qPrintable(file));
        // Nothing but usr at the top shows that no install rule uses an absolute path outside the
        // prefix.
        QVERIFY(QDir(m_destDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) ==
                QStringList{u"usr"_s});
    }

    // The two packages are made of one install component each: the desktop program for users,
    // the service for operators, neither holding the other's files.
    void componentsHoldTheirOwnFiles_data()
    {
        // The paths are relative to the prefix. The lists are complete: a newly installed file has
        // to be added to its component's row here.
        QTest::addColumn<QString>("component");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("program") << u"program"_s
                                 << QStringList{u"bin/mirrowby"_s,
                                                u"bin/mirrowby-lists"_s,
                                                u"bin/mirrowby-updater"_s,
                                                u"share/applications/%1.desktop"_s.arg(kAppId),
                                                u"share/icons/hicolor/scalable/apps/%1.svg"_s.arg(kAppId),
                                                u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId)};
        QTest::newRow("server") << u"server"_s
                                << QStringList{u"bin/dovetrail-server"_s,
                                               u"lib/systemd/system/dovetrail-server.service"_s};
    }

    void componentsHoldTheirOwnFiles()
    {
        QFETCH(QString, component);
        QFETCH(QStringList, files);
        // A fresh directory for each row, so files of the other component cannot be left over from
        // an earlier install.
        QTemporaryDir destDir;
        QVERIFY(destDir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DESTDIR"_s, destDir.path());
        const Run run = RunTool(QStringLiteral(MIRROWBY_CMAKE_COMMAND),
                                {u"--install"_s, QStringLiteral(MIRROWBY_BUILD_DIR), u"--prefix"_s, u"/usr"_s,
                                 u"--component"_s, component},
                                environment);
        QVERIFY2(run.finished && run.exitCode == 0, (run.out + run.err).constData());
        // The slash at the end belongs to the prefix that is cut off below, so
        // /tmp/x/usr/bin/mirrowby becomes bin/mirrowby without a leading slash.
        const QString prefix = destDir.filePath(u"usr/"_s);
        QStringList installed;
        QDirIterator it(prefix, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            installed << it.next().mid(prefix.size());
        // QDirIterator promises no order, so both lists are sorted before they are compared.
        installed.sort();
        files.sort();
        QCOMPARE(installed, files);
    }

    void desktopEntryIsValid()
    {
        const QString validator = RequiredTool(u"desktop-file-validate"_s, "desktop-file-utils");
        QVERIFY(!validator.isEmpty());
        const QString entry = Installed(u"share/applications/%1.desktop"_s.arg(kAppId));
        const Run run = RunTool(validator, {entry});
        QVERIFY2(run.finished && run.exitCode == 0, (run.out + run.err).constData());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The line breaks on both sides make a text match a whole line: "Exec=mirrowby --flag"
        // would not pass. The two zh_CN texts are open at the end, so the translation has to be
        // there but its wording is free.
        for (const char* line : {"\nExec=mirrowby\n", "\nIcon=" MIRROWBY_APP_ID "\n",
                                 "\nName[zh_CN]=", "\nComment[zh_CN]=", "\nCategories=Network;Office;\n"})
            QVERIFY2(text.contains(line), line);
    }

    void metainfoIsValid()
    {
        const QString validator = RequiredTool(u"appstreamcli"_s, "appstream");
        QVERIFY(!validator.isEmpty());
        const QString metainfo = Installed(u"share/metainfo/%1.metainfo.xml"_s.arg(kAppId));
        // Without --no-net the validator would also look up the web addresses in the file, and the
        // result would depend on the network.
        const Run run = RunTool(validator, {u"validate"_s, u"--no-net"_s, metainfo});
        QVERIFY2(run.finished && run.exitCode == 0, (run.out + run.err).constData());
        QFile file(metainfo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The macros are joined to the literal at compile time. Raising the project version
        // therefore fails here until the metainfo lists a release of that version.
        QVERIFY(file.readAll().contains("<release version=\"" MIRROWBY_PROJECT_VERSION "\""));
    }

    void programsAnswerWithoutADisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("start");
        // Joined to the program's name, this is the complete version line: version 1.2.3 would
        // give "mirrowby 1.2.3" and a line break. For --help only the first words are fixed.
        const QByteArray version(" " MIRROWBY_PROJECT_VERSION "\n");
        for (const char* program : {"mirrowby", "mirrowby-updater", "mirrowby-lists", "dovetrail-server"}) {
            QTest::addRow("%s --version", program)
                << QString::fromLatin1(program) << u"--version"_s << QByteArray(program) + version;
            QTest::addRow("%s --help", program)
                << QString::fromLatin1(program) << u"--help"_s << QByteArray("Usage: ") + program;
        }
    }

    void programsAnswerWithoutADisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, option);
        QFETCH(QByteArray, start);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too: a test run often sets it to offscreen, which would let a
        // program that needs a display start all the same.
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        const Run run = RunTool(Installed(u"bin/"_s + program), {option}, environment);
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.startsWith(start), run.out.constData());
        // Even a warning fails the test: standard error has to stay empty.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    }

    // Scripts ask the program for a setting instead of reading its file their own way: the value in
    // force, the default without a file, and a message for a key it does not know.
    void programPrintsASetting()
    {
        QTemporaryDir scratch;
        const QString config = scratch.filePath(u"mirrowby.conf"_s);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
            environment.remove(name);
        environment.insert(u"MIRROWBY_CONFIG"_s, config);
        const QString program = Installed(u"bin/mirrowby"_s);
        Run run = RunTool(program, {u"--print-setting"_s, u"service/host"_s}, environment);
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        QCOMPARE(run.out, QByteArray("127.0.0.1:18360\n"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[service]\nhost = 127.0.0.9:8080 \n[results]\njournal=off\n");
        file.close();
        run = RunTool(program, {u"--print-setting"_s, u"service/host"_s}, environment);
        QCOMPARE(run.out, QByteArray("127.0.0.9:8080\n"));
        run = RunTool(program, {u"--print-setting"_s, u"results/journal"_s}, environment);
        QCOMPARE(run.out, QByteArray("off\n"));
        run = RunTool(program, {u"--print-setting"_s, u"service/port"_s}, environment);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("service/host"), run.err.constData());
    }

    void serviceUnitIsAccepted()
    {
        const QString unit = Installed(u"lib/systemd/system/dovetrail-server.service"_s);
        QFile file(unit);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        const QByteArray start("\nExecStart=/usr/bin/dovetrail-server ");
        // Checked before the replacement below, which would silently change nothing if the unit
        // named another path. The space at the end of `start` makes the match end with the
        // complete program name.
        QVERIFY(text.contains(start));
        const QString analyzer = QStandardPaths::findExecutable(u"systemd-analyze"_s);
        if (analyzer.isEmpty())
            QSKIP("systemd-analyze is not installed: the service unit is not verified");
        // systemd checks that the server exists where the unit says; here it lies under DESTDIR.
        text.replace(start, "\nExecStart=" + QFile::encodeName(Installed(u"bin/dovetrail-server "_s)));
        QTemporaryDir scratch;
        // The copy keeps the unit's file name: systemd tells the unit type from the suffix, and
        // the last check searches the warnings for this name.
        const QString copy = scratch.filePath(u"dovetrail-server.service"_s);
        QFile written(copy);
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(text) == text.size());
        written.close();
        // With --man=no systemd does not look for the manual pages the unit may refer to.
        const Run run = RunTool(analyzer, {u"verify"_s, u"--man=no"_s, copy});
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        // Unknown or misspelt settings are only warned about, with the unit's file name.
        QVERIFY2(!run.err.contains("dovetrail-server.service"), run.err.constData());
    }
};

// Works without a GUI application object, so the test itself runs where there is no display.
QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
