#include "app/SingleInstance.h"
#include "service/Application.h"
#include "service/FieldCipher.h"
#include "service/LoginRecord.h"
#include "service/ProcessControl.h"
#include "service/RememberedLogin.h"
#include "service/StartupInfo.h"
#include "tests/support/TestEnvironment.h"
#include "ui/Desktop.h"

#include "tests/support/ScriptedDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// A copy of `sleep` under a name of its own, in a folder anyone may enter, running as this user.
struct SleeperCopy
{
    // Declared before `process`, so it is destroyed after it and the folder outlasts the program
    // started from it.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/mwproc-XXXXXX")};
    QProcess process;

    // The process id in the name keeps test runs that overlap from finding each other's sleepers.
    QString Name() const { return QStringLiteral("mwsleeper-%1").arg(::getpid()); }
    QString Path() const { return folder.filePath(Name()); }
    pid_t Pid() const { return static_cast<pid_t>(process.processId()); }

    bool Start()
    {
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        if (sleep.isEmpty() || !folder.isValid() || !QFile::copy(sleep, Path()))
            return false;
        // QTemporaryDir creates its folder for the owner alone. Reading and entering are opened to
        // everyone so that another user can run the copy too.
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                 QFile::ExeGroup);
        // The sleeper ends by itself after a minute, even if the test dies before its destructor
        // runs.
        process.start(Path(), {QStringLiteral("60")});
        return process.waitForStarted();
    }
    ~SleeperCopy()
    {
        process.kill();
        process.waitForFinished();
    }
};

class AppCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        // The rules behind these rows: the title stops at the first dot, its first character stays
        // as it is and the rest becomes lower case. "MIRROWBY.EXE" gives "Mirrowby", and
        // "Mirrowby.v2.exe" loses ".v2" as well.
        QTest::newRow("plain") << "mirrowby"
                               << "mirrowby";
        QTest::newRow("capitals") << "MIRROWBY.EXE"
                                  << "Mirrowby";
        QTest::newRow("first letter kept") << "mIRROWBY"
                                           << "mirrowby";
        QTest::newRow("up to the first dot") << "Mirrowby.v2.exe"
                                             << "Mirrowby";
        QTest::newRow("Chinese") << "群成员.exe"
                                 << "群成员";
        QTest::newRow("empty") << ""
                               << "";
    }

    void applicationTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(Application::TitleFromFileName(fileName), title);
    }

    void loginReply_data()
    {
        QTest::addColumn<QString>("tail"); // fields 3 and on, after the two enciphered ones
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<int>("batchSize");
        QTest::newRow("six fields") << "100,50,30,5" << true << 30 << 5;
        QTest::newRow("seven fields") << "100,50,30,5,extra" << true << 30 << 5;
        QTest::newRow("five fields") << "100,50,30" << false << 0 << 0;
        QTest::newRow("page size not a number") << "100,50,3x,5" << false << 0 << 0;
        QTest::newRow("batch size not a number") << "100,50,30,five" << false << 0 << 0;
        QTest::newRow("batch size zero") << "100,50,30,0" << false << 0 << 0;
        QTest::newRow("page size negative") << "100,50,-30,5" << false << 0 << 0;
        QTest::newRow("page size beyond 32 bits") << "100,50,3000000000,5" << false << 0 << 0;
        QTest::newRow("largest sizes") << "100,50,10000,500" << true << 10000 << 500;
        QTest::newRow("page size beyond its bound") << "100,50,10001,5" << false << 0 << 0;
        QTest::newRow("batch size beyond its bound") << "100,50,30,501" << false << 0 << 0;
        QTest::newRow("sizes of 2^31 - 1") << "100,50,2147483647,2147483647" << false << 0 << 0;
    }

    void loginReply()
    {
        QFETCH(QString, tail);
        QFETCH(bool, accepted);
        QFETCH(int, pageSize);
        QFETCH(int, batchSize);
        const QString key = MakeRequestKey();
        QStringList fields{EncipherField(QStringLiteral("demo"), key),
                           EncipherField(QStringLiteral("abc"), key)};
        fields += tail.split(u',');
        const auto parsed = ParseLoginReply(fields, key);
        QCOMPARE(parsed.has_value(), accepted);
        const LoginReplyKind kind = fields.size() < 6 ? LoginReplyKind::Unrecognised
                                    : accepted        ? LoginReplyKind::Login
                                                      : LoginReplyKind::BadSizes;
        QCOMPARE(KindOfLoginReply(fields), kind);
        if (parsed) {
            QCOMPARE(parsed->userName, QStringLiteral("demo"));
            QCOMPARE(parsed->passwordDigest, QStringLiteral("abc"));
            QCOMPARE(parsed->memberBalance, QStringLiteral("100"));
            QCOMPARE(parsed->pageSize, pageSize);
            QCOMPARE(parsed->batchSize, batchSize);
        }
    }

    void newsDate()
    {
        QCOMPARE(NewsDateText(QDateTime(QDate(2011, 3, 9), QTime(14, 5, 33))),
                 QStringLiteral("2011-03-09 14:05:33"));
    }

    void protectedPasswordRoundTrip()
    {
        TestEnvironment env;
        const auto secret = RememberedLogin::Protect(QStringLiteral("口令password123"));
        QVERIFY2(secret.error.isEmpty(), qPrintable(secret.error));
        QVERIFY(RememberedLogin::IsProtected(secret.value));
        // Nothing of the password in the clear (a random cipher text holds a short piece by chance).
        QVERIFY(!secret.value.contains(QStringLiteral("password123")));
        QCOMPARE(RememberedLogin::Unprotect(secret.value), QStringLiteral("口令password123"));
        // The key file is the user's alone.
        const QString keyFile = env.DataFolder() + QStringLiteral("/login.key");
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        // Same text, new nonce.
        QVERIFY(RememberedLogin::Protect(QStringLiteral("口令password123")).value != secret.value);

        // Under another key, or tampered with, it reads as empty, never as something else.
        QString tampered = secret.value;
        tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == u'A' ? u'B' : u'A';
        QCOMPARE(RememberedLogin::Unprotect(tampered), QString());
        QVERIFY(QFile::remove(keyFile));
        QCOMPARE(RememberedLogin::Unprotect(secret.value), QString());
    }

    // The data folder holds QQ numbers and the login key: it is the user's alone, and one made
    // open by an earlier version is closed up.
    void dataFolderIsTheUsersAlone()
    {
        TestEnvironment env;
        const QByteArray folder = QFile::encodeName(env.DataFolder());
        QVERIFY(QDir().mkpath(env.DataFolder()));
        QCOMPARE(::chmod(folder.constData(), 0755), 0);
        QCOMPARE(Application::DataFolder(), env.DataFolder());
        struct stat info
        {
        };
        QCOMPARE(::stat(folder.constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0700u);
        QVERIFY(QDir().rmdir(env.DataFolder()));
        Application::DataFolder();
        QCOMPARE(::stat(folder.constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, 0700u);
    }

    void plainValuesStayPlain_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("ordinary") << "secret";
        QTest::newRow("empty") << "";
        // The tag is 7 characters and the rest 13. The tag alone does not make a value protected,
        // so a password that happens to begin like this is handed back unchanged.
        QTest::newRow("twenty characters with the tag") << "mwgcm1:abcdefghijklm";
    }

    void plainValuesStayPlain()
    {
        QFETCH(QString, stored);
        TestEnvironment env;
        QVERIFY(!RememberedLogin::IsProtected(stored));
        QCOMPARE(RememberedLogin::Unprotect(stored), stored);
    }

    void singleInstanceLock()
    {
        TestEnvironment env;
        SingleInstanceLock first;
        QVERIFY(first.TryAcquire(QStringLiteral("Mwtest")));
        QVERIFY(SingleInstanceLock::LockFilePath(QStringLiteral("Mwtest"))
                    .startsWith(env.Path(QStringLiteral("runtime"))));
        SingleInstanceLock second;
        // Both locks are in one process. A lock owned by the process as a whole, as with fcntl's
        // F_SETLK, would be granted twice here.
        QVERIFY(!second.TryAcquire(QStringLiteral("Mwtest")));
        // The name decides: another name is another lock, even for an object that was just
        // refused.
        QVERIFY(second.TryAcquire(QStringLiteral("Mwtest-other")));

        // A program started meanwhile does not inherit the lock.
        QProcess child;
        // Started while the first lock is held and still asleep when it is released, so a lock
        // file descriptor passed on to it could keep the lock taken.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        first.Release();
        SingleInstanceLock third;
        // QVERIFY leaves the slot when it fails, so the result is kept until the child has been
        // ended.
        const bool acquired = third.TryAcquire(QStringLiteral("Mwtest"));
        child.kill();
        child.waitForFinished();
        QVERIFY(acquired);
    }

    // When the runtime folder that Qt would use belongs to someone else, the lock goes to this
    // user's own data folder, never to the shared temporary folder.
    void singleInstanceLockNeverInASharedFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the runtime folders to another user");
        TestEnvironment env;
        const QString shared = env.Path(QStringLiteral("shared-tmp"));
        // With no runtime folder set, Qt falls back to runtime-<user name> in the temporary
        // folder, which is runtime-root here since the test runs as root. Both this folder and the
        // one set below go to user 65534, so neither belongs to the test.
        QVERIFY(QDir().mkpath(shared + QStringLiteral("/runtime-root")));
        QVERIFY(QDir().mkpath(env.Path(QStringLiteral("foreign-runtime"))));
        for (const QString& folder :
             {shared + QStringLiteral("/runtime-root"), env.Path(QStringLiteral("foreign-runtime"))})
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        env.Set("XDG_RUNTIME_DIR", env.Path(QStringLiteral("foreign-runtime")));
        env.Set("TMPDIR", shared);

        const QString path = SingleInstanceLock::LockFilePath(QStringLiteral("Mwtest"));
        // The slash keeps a sibling folder whose name merely begins the same way from matching.
        QVERIFY2(path.startsWith(Application::DataFolder() + u'/'), qPrintable(path));
        SingleInstanceLock first;
        QVERIFY(first.TryAcquire(QStringLiteral("Mwtest")));
        SingleInstanceLock second;
        QVERIFY(!second.TryAcquire(QStringLiteral("Mwtest")));
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // empty: nothing is opened
        QTest::newRow("http") << "http://www.example.com/a?b=1"
                              << "http://www.example.com/a?b=1";
        // The scheme is recognised in either case, but the address is opened as it was typed.
        QTest::newRow("https, upper-case scheme") << "HTTPS://example.com/"
                                                  << "HTTPS://example.com/";
        QTest::newRow("no scheme") << "www.example.com"
                                   << "http://www.example.com";
        QTest::newRow("no scheme, blanks around") << " www.example.com/x "
                                                  << "http://www.example.com/x";
        // The text before the colon has the form of a scheme, since scheme names may contain dots;
        // here it must be taken as host and port. The same goes for localhost:8080.
        QTest::newRow("no scheme, port") << "example.com:8080/video"
                                         << "http://example.com:8080/video";
        QTest::newRow("host and port only") << "localhost:8080"
                                            << "http://localhost:8080";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("file without slashes") << "file:/etc/passwd"
                                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("mailto") << "mailto:a@example.com"
                                << "";
        QTest::newRow("ftp") << "ftp://example.com/"
                             << "";
        QTest::newRow("a path") << "/usr/bin/xterm"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks") << "   "
                                << "";
    }
    void webAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QCOMPARE(WebAddress(text), opened);
        ScriptedDesktop desktop;
        QCOMPARE(OpenWebAddress(desktop, text), !opened.isEmpty());
        // Refused text must not reach the desktop at all; accepted text reaches it exactly once.
        QCOMPARE(desktop.calls.size(), opened.isEmpty() ? 0 : 1);
    }

    void processesByName()
    {
        SleeperCopy sleeper;
        QVERIFY(sleeper.Start());
        const QString name = sleeper.Name();
        const pid_t pid = sleeper.Pid();
        // Comparing with a list of one also shows that nothing else matched. Case does not matter,
        // and in the next line a full path counts by its file name.
        QCOMPARE(FindProcessesByName(name.toUpper()), std::vector<pid_t>{pid});
        QCOMPARE(FindProcessesByName(sleeper.Path()), std::vector<pid_t>{pid});
        // A name short of its last digit finds nothing, so the match covers the whole name and not
        // just its beginning.
        QVERIFY(FindProcessesByName(name.left(name.size() - 1)).empty());
        const std::vector<pid_t> own =
            FindProcessesByName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        // The search includes the calling process. It is looked up in the list, since other runs
        // of this test program may be there too.
        QVERIFY(std::find(own.begin(), own.end(), ::getpid()) != own.end());

        QVERIFY(TerminateProcessesByName(name));
        QVERIFY(sleeper.process.waitForFinished(10000));
        QCOMPARE(sleeper.process.exitStatus(), QProcess::CrashExit); // ended by a signal
    }

    void processesOfOtherUsersAreNeverEnded()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to start a process as another user");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("needs setpriv (util-linux) to start a process as another user");
        SleeperCopy sleeper;
        QVERIFY(sleeper.Start());
        QProcess stranger;
        // Runs the same file as the sleeper, so the two processes share a name and differ only in
        // their user.
        stranger.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), sleeper.Path(), QStringLiteral("60")});
        QVERIFY(stranger.waitForStarted());
        const QString exe = QStringLiteral("/proc/%1/exe").arg(stranger.processId());
        // setpriv replaces itself with the sleeper, so right after the start the link still names
        // setpriv. Searching before it changes would prove nothing, as the stranger would not have
        // the name yet.
        QTRY_COMPARE(QFileInfo(exe).symLinkTarget(), sleeper.Path());

        // Root could see and signal both processes, so the stranger is left out because of its
        // user and not for lack of rights.
        QCOMPARE(FindProcessesByName(sleeper.Name()), std::vector<pid_t>{sleeper.Pid()});
        QVERIFY(TerminateProcessesByName(sleeper.Name()));
        QVERIFY(sleeper.process.waitForFinished(10000));
        QCOMPARE(stranger.state(), QProcess::Running);
        stranger.kill();
        stranger.waitForFinished();
    }
};

QTEST_MAIN(AppCoreTest)
#include "AppCoreTest.moc"
