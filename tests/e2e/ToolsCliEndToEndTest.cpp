// mirrowby-lists against the windows: the same inputs give the same files, byte for byte; bad
// input ends with exit status 1 and one line on standard error, and writes nothing.

#include "service/WorkerThread.h"
#include "tests/support/ListFiles.h"
#include "tests/support/ListsCommand.h"
#include "tests/support/ScriptedDesktop.h"
#include "tools/ListSplit.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tsjhb.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Lists as users and other programs write them: every kind of line end, empty lines, blanks,
// GBK text, case variants and exact duplicates far apart, a NUL byte, no final line end.
const QByteArray kMixed("10001\r\n20002\n\n 10001\r10001\r\nabc\r\nABC\r\n\xc4\xe3\xba\xc3\r\nAbc\r\n"
                        "abc\n\n\xc4\xe3\xba\xc3\r\n99\r\n100");
// The length is given because a plain literal would end at the NUL. An octal escape takes at most
// three digits, so \000 is the NUL and 9 is a character of its own; nine bytes stop after the last
// CR and leave its LF out.
const QByteArray kWithNul("7\r\n8\r\n\0009\r\n", 9);

// Within a block of 1000 lines every number from 100000 to 100999 comes once, as 7919 shares no
// factor with 1000: i = 0, 1, 2 give 100000, 100919, 100838. The block then repeats, so
// Numbers(3000) holds each number three times, 1000 lines apart.
QByteArray Numbers(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray::number((i % 1000) * 7919 % 1000 + 100000) + (i % 5 == 0 ? "\n" : "\r\n");
    return bytes;
}

} // namespace

// The tests share one temporary folder, filled once by initTestCase, so none may change lists,
// empty or source.txt. Outputs have names of their own; a file left by one test could otherwise
// pass for the result of another.
class ToolsCliEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // A failed QVERIFY2 returns from this helper alone: the test is marked as failed, but its
    // caller still goes on to compare the files.
    void Succeeds(const QStringList& arguments)
    {
        const ListsRun run = RunListsCommand(arguments);
        QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(WriteListFile(Path(u"lists/a.txt"_s), kMixed));
        // The upper-case extension tests that the merge finds its files whatever the case of
        // ".txt".
        QVERIFY(WriteListFile(Path(u"lists/b.TXT"_s), Numbers(3000)));
        QVERIFY(WriteListFile(Path(u"lists/c.txt"_s), kWithNul));
        // A folder whose own name ends in .txt: it must be entered, not read as a list. Its two
        // GBK bytes occur in no other input, so mergeMatchesTheWindow can look for them.
        QVERIFY(WriteListFile(Path(u"lists/more.txt/d.txt"_s), "\xb0\xa1\r\n"));
        QVERIFY(WriteListFile(Path(u"lists/.skipped.txt"_s), "skipped\r\n"));
        // kMixed has no final line end; without the CR LF between them its last line, 100, would
        // run into the first number and become 100100000.
        QVERIFY(WriteListFile(Path(u"source.txt"_s), kMixed + "\r\n" + Numbers(3000)));
        QVERIFY(QDir().mkpath(Path(u"empty"_s)));
    }

    void mergeMatchesTheWindow()
    {
        ScriptedDesktop desktop;
        // The path has to be queued before the click, since the window asks for its output file
        // while the click is being handled.
        desktop.paths.enqueue(Path(u"merged-window.txt"_s));
        TFormsjhb window;
        window.sEdit1->setText(Path(u"lists"_s));
        QTest::mouseClick(window.sButton2, Qt::LeftButton);
        QCOMPARE(desktop.MessageTexts(), QStringList{u"数据合并完成！"_s});
        Succeeds({u"merge"_s, Path(u"lists"_s), Path(u"merged-cli.txt"_s)});
        const QByteArray written = ListFileBytes(Path(u"merged-window.txt"_s));
        // Equal bytes alone would also pass if both sides made the same mistake, so the result is
        // first checked for the nested file's text and for the absence of the hidden file's.
        QVERIFY(written.contains("\xb0\xa1\r\n") && !written.contains("skipped"));
        QVERIFY(ListFileBytes(Path(u"merged-cli.txt"_s)) == written);
    }

    void splitMatchesTheWindow()
    {
        QVERIFY(QDir().mkpath(Path(u"split-window"_s)));
        QVERIFY(QDir().mkpath(Path(u"split-cli"_s)));
        ScriptedDesktop desktop;
        TFormcf window;
        window.sEdit1->setText(Path(u"source.txt"_s));
        window.sEdit3->setText(Path(u"split-window"_s));
        // The leading blank is deliberate: window and command must both take " 700" as 700. A
        // trailing blank, as in "10 ", is refused by the command; see badInput_data.
        window.sEdit2->setText(u" 700"_s);
        QTest::mouseClick(window.sButton2, Qt::LeftButton);
        QCOMPARE(desktop.MessageTexts(), QStringList{u"数据拆分完成！"_s});
        Succeeds({u"split"_s, Path(u"source.txt"_s), u" 700"_s, Path(u"split-cli"_s)});
        const QStringList files = QDir(Path(u"split-window"_s)).entryList(QDir::Files, QDir::Name);
        // The source has a little over 3000 lines: four files of 700 take 2800, and the fifth
        // takes the rest.
        QCOMPARE(files.size(), 5);
        // The names are compared before the contents, so a part that is missing or extra on the
        // command's side fails here.
        QCOMPARE(QDir(Path(u"split-cli"_s)).entryList(QDir::Files, QDir::Name), files);
        for (const QString& file : files)
            QVERIFY2(ListFileBytes(Path(u"split-cli/"_s + file)) ==
                         ListFileBytes(Path(u"split-window/"_s + file)),
                     qPrintable(file));
    }

    void dedupeMatchesTheWindow()
    {
        ScriptedDesktop desktop;
        desktop.paths.enqueue(Path(u"dedupe-window.txt"_s));
        TFormgl window;
        window.sEdit1->setText(Path(u"source.txt"_s));
        QTest::mouseClick(window.sButton2, Qt::LeftButton);
        // The window filters on a worker thread, so the click returns before the file is complete.
        // The wait keeps the event loop running, which also lets the closing message arrive.
        QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, 60000);
        QCOMPARE(desktop.MessageTexts(), QStringList{u"过滤重复完成"_s});
        Succeeds({u"dedupe"_s, Path(u"source.txt"_s), Path(u"dedupe-cli.txt"_s)});
        const QByteArray written = ListFileBytes(Path(u"dedupe-window.txt"_s));
        // The result is sorted by bytes: the empty line comes first, then the line with a leading
        // blank, then 100 before 100000, its longer neighbour. Each line now ends with CR LF,
        // whatever it ended with in the source.
        QVERIFY(written.startsWith("\r\n 10001\r\n100\r\n100000\r\n"));
        // Case variants are different lines and sort with capitals first, while the second "abc"
        // of the source is gone.
        QCOMPARE(written.count("ABC\r\nAbc\r\nabc\r\n"), 1);
        QVERIFY(ListFileBytes(Path(u"dedupe-cli.txt"_s)) == written);
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The start of the expected line, after the program's name. The "cannot write" rows stop
        // at the colon, because the reason that follows comes from the system.
        QTest::addColumn<QString>("message");
        const QString source = m_dir.filePath(u"source.txt"_s);
        const QString missing = m_dir.filePath(u"missing.txt"_s);
        const QString out = m_dir.filePath(u"bad-out.txt"_s);
        // Nothing creates this folder: the split has to refuse it, not make it.
        const QString folder = m_dir.filePath(u"bad-out"_s);
        const QString unwritable = m_dir.filePath(u"no-such-folder/out.txt"_s);
        // QTestData stores a char literal as a QString, so literals and QString values may share
        // the message column.
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{u"sort"_s} << "unknown command \"sort\"";
        QTest::newRow("too few arguments")
            << QStringList{u"dedupe"_s, source} << "usage: mirrowby-lists dedupe FILE OUT";
        QTest::newRow("merge, no folder")
            << QStringList{u"merge"_s, missing, out} << u"no such folder: "_s + missing;
        QTest::newRow("merge, no text files") << QStringList{u"merge"_s, m_dir.filePath(u"empty"_s), out}
                                              << u"no .txt files to merge in "_s + m_dir.filePath(u"empty"_s);
        QTest::newRow("merge, unwritable") << QStringList{u"merge"_s, m_dir.filePath(u"lists"_s), unwritable}
                                           << u"cannot write "_s + unwritable + u": "_s;
        QTest::newRow("split, no file")
            << QStringList{u"split"_s, missing, u"10"_s, folder} << u"no such file: "_s + missing;
        QTest::newRow("split, no folder")
            << QStringList{u"split"_s, source, u"10"_s, folder} << u"no such folder: "_s + folder;
        // The split rows from here on name the temporary folder itself as their target, so a part
        // written by mistake would show up in badInput's file listing.
        QTest::newRow("split, not a number")
            << QStringList{u"split"_s, source, u"10 "_s, m_dir.path()} << "N is not a whole number: \"10 \"";
        QTest::newRow("split, zero") << QStringList{u"split"_s, source, u"0"_s, m_dir.path()}
                                     << "N must be at least 1, not 0";
        // The limit is the largest 32-bit int. Text beyond it must be reported as too large, not
        // wrapped round to some other count.
        QTest::newRow("split, too large") << QStringList{u"split"_s, source, u"99999999999"_s, m_dir.path()}
                                          << "N is too large: \"99999999999\" (at most 2147483647)";
        // Below the range of int the complaint is about the minimum, and it quotes the text as
        // typed because no int can hold the value.
        QTest::newRow("split, too small") << QStringList{u"split"_s, source, u"-99999999999"_s, m_dir.path()}
                                          << "N must be at least 1, not \"-99999999999\"";
        QTest::newRow("dedupe, no file")
            << QStringList{u"dedupe"_s, missing, out} << u"no such file: "_s + missing;
        QTest::newRow("dedupe, unwritable")
            << QStringList{u"dedupe"_s, source, unwritable} << u"cannot write "_s + unwritable + u": "_s;
        QTest::newRow("online, no file")
            << QStringList{u"online"_s, missing} << u"no such file: "_s + missing;
    }
    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // Taken before the run and compared after it: a refused command may leave no new file
        // beside the inputs, not even an empty one.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        const ListsRun run = RunListsCommand(arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        const QString err = QString::fromLocal8Bit(run.err);
        // One line means exactly one line end, and that at the very end; a second message or a
        // usage text after the first would fail here.
        QVERIFY2(err.startsWith(u"mirrowby-lists: "_s + message) && err.endsWith(u'\n') &&
                     err.count(u'\n') == 1,
                 qPrintable(err));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    }

    // A file may be named "-h" or "--help": "-h" asks for help only standing alone, and every
    // argument after "--" is a name.
    void namesThatLookLikeOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written"); // empty: the help is printed, nothing written
        // With an output name after it, "-h" is the input file, so the filter runs.
        QTest::newRow("-h and another argument")
            << QStringList{u"dedupe"_s, u"-h"_s, u"out1.txt"_s} << "out1.txt";
        QTest::newRow("after --") << QStringList{u"dedupe"_s, u"--"_s, u"--help"_s, u"out2.txt"_s}
                                  << "out2.txt";
        QTest::newRow("-h alone") << QStringList{u"dedupe"_s, u"-h"_s} << "";
        // Unlike "-h", "--help" asks for help even with another argument beside it, unless "--"
        // comes first.
        QTest::newRow("--help before --") << QStringList{u"dedupe"_s, u"--help"_s, u"out3.txt"_s} << "";
    }
    void namesThatLookLikeOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        const QString folder = Path(u"option-names"_s);
        QVERIFY(WriteListFile(folder + u"/-h"_s, "2\r\n1\r\n2\r\n"));
        QVERIFY(WriteListFile(folder + u"/--help"_s, "2\r\n1\r\n2\r\n"));
        // Listed anew for each row, because the output of an earlier row stays in the folder. The
        // rows use different output names, so such a leftover cannot satisfy the check below.
        const QStringList before = QDir(folder).entryList(QDir::Files);
        // The command runs inside the folder, so that the bare names "-h" and "--help" refer to
        // the files just written.
        const ListsRun run = RunListsCommand(arguments, 120000, folder);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        if (written.isEmpty()) {
            QVERIFY(run.out.startsWith("Usage: mirrowby-lists dedupe "));
            QCOMPARE(QDir(folder).entryList(QDir::Files), before);
            return;
        }
        QCOMPARE(ListFileBytes(folder + u'/' + written), QByteArray("1\r\n2\r\n"));
    }

    // Links to a pipe and to a device among the text files: passed over and counted, the merge
    // neither hangs nor takes endless bytes.
    void mergePassesOverSpecialFiles()
    {
        const QString folder = Path(u"special"_s);
        QVERIFY(WriteListFile(folder + u"/a.txt"_s, "1\r\n"));
        // Opening a pipe for reading blocks until someone opens it for writing, and nobody does
        // here: a merge that tried would hang. The links give the pipe and the device names ending
        // in .txt, which the merge looks for.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + u"/pipe"_s).constData(), 0600), 0);
        QVERIFY(QFile::link(folder + u"/pipe"_s, folder + u"/b.txt"_s));
        QVERIFY(QFile::link(u"/dev/urandom"_s, folder + u"/c.txt"_s));
        const ListsRun run = RunListsCommand({u"merge"_s, folder, Path(u"special-merged.txt"_s)});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // The two entries are the links b.txt and c.txt; the pipe itself has no .txt name and is
        // not counted.
        QVERIFY2(run.out.startsWith("merged 1 files, 1 lines; 2 entries passed over"), run.out.constData());
        QCOMPARE(ListFileBytes(Path(u"special-merged.txt"_s)), QByteArray("1\r\n"));
    }

    // Ended by a signal while it writes: no hidden temporary file stays behind.
    void signalLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalLeavesNoTemporaryFile()
    {
        QFETCH(int, signal);
        // One folder per signal, so that the files of the first row cannot be seen by the second.
        const QString folder = Path(u"signalled-%1"_s.arg(signal));
        // Three million lines, about 23 MB, keep the filter busy long enough for the signal to
        // find it at work.
        QVERIFY(WriteListFile(folder + u"/big.txt"_s, Numbers(3000000)));
        QProcess process;
        // Started directly and not through RunListsCommand, because the test needs the process id
        // and must act while the command runs.
        process.start(QStringLiteral(MIRROWBY_BIN_DIR "/mirrowby-lists"),
                      {u"dedupe"_s, folder + u"/big.txt"_s, folder + u"/out.txt"_s});
        QVERIFY(process.waitForStarted());
        // The temporary name begins with a dot, so QDir lists it only with the Hidden flag.
        const auto temporaries = [&] {
            return QDir(folder).entryList({u".out.txt.*.tmp"_s}, QDir::Files | QDir::Hidden);
        };
        // The temporary file shows that writing has begun. The other condition ends the wait when
        // the command finishes first; the test is then skipped, as there is nothing left to
        // interrupt.
        QTRY_VERIFY_WITH_TIMEOUT(!temporaries().isEmpty() || process.state() == QProcess::NotRunning, 60000);
        if (process.state() == QProcess::NotRunning)
            QSKIP("the filter ended before the signal could be sent");
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(60000));
        // QProcess reports CrashExit for a process ended by a signal. The command therefore has to
        // clean up and still die of the signal, not exit with a status of its own.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QCOMPARE(temporaries(), QStringList());
        QVERIFY(!QFile::exists(folder + u"/out.txt"_s));
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first");
        QTest::newRow("program") << QStringList{u"--help"_s} << "Usage: mirrowby-lists COMMAND ARGUMENTS...";
        // The blank after the command's name in the expected text makes sure that the help is that
        // command's own and not the general one.
        for (const char* command : {"merge", "split", "dedupe", "online"})
            QTest::newRow(command) << QStringList{QString::fromLatin1(command), u"--help"_s}
                                   << u"Usage: mirrowby-lists "_s + QString::fromLatin1(command) + u' ';
    }
    void help()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        const ListsRun run = RunListsCommand(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QString::fromLatin1(run.out).startsWith(first), run.out.constData());
    }
};

// QTEST_MAIN makes the QApplication that the windows need. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ToolsCliEndToEndTest)
#include "ToolsCliEndToEndTest.moc"
