// Line-list files: every kind of line end, the final line end, NUL bytes, GBK bytes, the size
// bound, and writing that replaces a file only once the new content is complete.

#include "tests/support/ListFiles.h"
#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListFileReader.h"
#include "tools/ListSplit.h"
#include "tools/TextFileMerge.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Drives the line-list reader, writer, splitter and merger through real files in a temporary
// folder and compares what comes back byte for byte or line for line. Qt Test calls each slot
// ending in _data first and then runs its partner once per row, so the column names and types
// there must match the QFETCH calls. The slots share no state: each makes its own folder, which is
// deleted with its contents when the slot returns. Where several routines handle the same bytes,
// their results are checked against one another as well as against fixed values.
class ToolsLineListTest : public QObject
{
    Q_OBJECT

private slots:
    void readsLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("lines");
        const QByteArray gbk("\xc4\xe3\xba\xc3"); // 你好
        QTest::newRow("empty file") << QByteArray() << QByteArrayList{};
        QTest::newRow("no line end") << QByteArray("12345") << QByteArrayList{"12345"};
        QTest::newRow("CR LF at the end") << QByteArray("1\r\n2\r\n") << QByteArrayList{"1", "2"};
        QTest::newRow("LF at the end") << QByteArray("1\n2\n") << QByteArrayList{"1", "2"};
        QTest::newRow("lone CR at the end") << QByteArray("1\r2\r") << QByteArrayList{"1", "2"};
        QTest::newRow("every kind") << QByteArray("a\r\nb\rc\nd") << QByteArrayList{"a", "b", "c", "d"};
        // Only CR followed by LF pairs up. Here LF ends "a", then the CR alone ends an empty line,
        // and "b" is left as the unended last line.
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
        // The first CR has no LF right after it, so it ends "a" by itself; the CR LF that follows
        // ends an empty line.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QByteArrayList{"a", ""};
        QTest::newRow("only a line end") << QByteArray("\r\n") << QByteArrayList{""};
        // The last LF ends the second empty line after "a" and opens no further one, so six line
        // ends give six lines.
        QTest::newRow("empty lines kept")
            << QByteArray("\n\na\r\n\r\nb\n\n") << QByteArrayList{"", "", "a", "", "b", ""};
        QTest::newRow("blanks kept") << QByteArray(" 1 \r\n\t2") << QByteArrayList{" 1 ", "\t2"};
        // The octal escape takes at most three digits, so \0003 is a NUL followed by the character
        // 3. The length 9 must be passed, since a plain literal would stop at the NUL. "2" still
        // counts as a line although no line end comes before the cut.
        QTest::newRow("NUL ends the file") << QByteArray("1\r\n2\0003\r\n4", 9) << QByteArrayList{"1", "2"};
        QTest::newRow("NUL first") << QByteArray("\0001\r\n", 4) << QByteArrayList{};
        // 0x81 can begin a two-byte GBK character, yet the 0x0a after it still ends the line:
        // splitting works on bytes and does not decode.
        QTest::newRow("GBK bytes as they are")
            << (gbk + "\r\n\x81\x0a\xfe\xff\r\n") << QByteArrayList{gbk, "\x81", "\xfe\xff"};
    }
    void readsLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QVERIFY(WriteListFile(path, bytes));
        const LineList list = LineList::Read(path);
        QCOMPARE(ListLines(list), lines);
        // The count taken straight from the raw bytes must agree with the parsed list in every
        // row, including the NUL and unended ones.
        QCOMPARE(CountLines(ReadListFile(path)), lines.size());
    }

    void writesCrLfAfterEveryLine_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("last line without end") << QByteArray("1\r\n2") << QByteArray("1\r\n2\r\n");
        QTest::newRow("mixed ends") << QByteArray("a\nb\r\nc\r\nd\re\n\n")
                                    << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\n\r\n");
        // "b" loses its tail at the NUL but is still written as a full line with its own CR LF.
        QTest::newRow("NUL cut") << QByteArray("a\r\nb\000c", 6) << QByteArray("a\r\nb\r\n");
    }
    void writesCrLfAfterEveryLine()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.txt"));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteListFile(in, source));
        WriteLineList(out, LineList::Read(in));
        QCOMPARE(ListFileBytes(out), written);
    }

    // Lines longer than the writer's buffer, and runs long enough to be written where they lie.
    void writesLongLinesAndRuns()
    {
        QByteArray source;
        QByteArray expected;
        const QByteArray longLine(3 << 20, 'x');
        source += longLine + "\n" + longLine + "\r\n";
        expected += longLine + "\r\n" + longLine + "\r\n";
        for (int i = 0; i < 100000; ++i) {
            const QByteArray line = QByteArray::number(i);
            // Each line whose number ends in 999 gets a bare LF, so 999 numbered lines already in
            // written form are followed by one that must be changed.
            source += line + (i % 1000 == 999 ? "\n" : "\r\n");
            expected += line + "\r\n";
        }
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.txt"));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteListFile(in, source));
        WriteLineList(out, LineList::Read(in));
        QVERIFY(ListFileBytes(out) == expected);
    }

    // Files read in pieces and written through the quick path for lines already in written form
    // give what the line-by-line path gives: line ends of every kind, at piece and block borders,
    // a line longer than a piece, and splits that end inside a run.
    void piecesAndQuickPathAgree()
    {
        // The fixed seed gives the same source on every run, so a failure can be repeated.
        QRandomGenerator random(11);
        QByteArray source;
        while (source.size() < 3 << 20) {
            const int kind = random.bounded(100);
            if (kind == 0)
                source += QByteArray(random.bounded(1 << 21), 'x'); // longer than a piece
            else
                source += QByteArray::number(random.bounded(100000));
            // Of the 100 kinds, 0 to 89 end in CR LF, 90 to 94 in LF and 95 to 98 in a lone CR.
            // Kind 99 adds no end, so the next item joins the same line.
            source += kind < 90 ? "\r\n" : kind < 95 ? "\n" : kind < 99 ? "\r" : "";
        }
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.txt"));
        QVERIFY(WriteListFile(in, source));
        // This rewrite of the parsed list is the yardstick: the merged file and the joined parts
        // below must both equal it.
        const QString reference = dir.filePath(QStringLiteral("reference.txt"));
        const LineList list = LineList::Read(in);
        WriteLineList(reference, list);
        const QByteArray expected = ListFileBytes(reference);

        QCOMPARE(CountListFileLines(in), list.Count());
        const QString merged = dir.filePath(QStringLiteral("merged.txt"));
        QCOMPARE(MergeTextFiles({in}, merged), list.Count());
        QVERIFY(ListFileBytes(merged) == expected);

        const QString parts = dir.filePath(QStringLiteral("parts"));
        QVERIFY(QDir().mkpath(parts));
        // Fewer lines a file than the list holds, so that runs end inside pieces and files follow
        // one another.
        const qint32 perFile = 97;
        QVERIFY(list.Count() > 3 * perFile);
        const SplitResult split = SplitListFile(in, perFile, parts);
        QCOMPARE(split.lines, list.Count());
        // Division rounded up: 292 lines give (292 + 96) / 97 = 4 files, the last with 292 - 97 *
        // 3 = 1 line. With 291 lines the result is 3.
        QCOMPARE(split.files, (list.Count() + perFile - 1) / perFile);
        QByteArray joined;
        // Part numbers start at 1, and joining in that order must give back every line.
        for (qint64 k = 1; k <= split.files; ++k) {
            const QByteArray part = ListFileBytes(SplitFilePath(parts, k));
            QCOMPARE(CountLines(part),
                     k < split.files ? perFile : list.Count() - perFile * (split.files - 1));
            joined += part;
        }
        QVERIFY(joined == expected);
    }

    void quickLookAtWrittenLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("maxLines");
        QTest::addColumn<qsizetype>("bytes");
        QTest::addColumn<qint64>("lines");
        // 63 digits put the CR at offset 63 and the LF at offset 64, so the pair straddles the
        // border.
        const QByteArray line65 = QByteArray(63, '1') + "\r\n"; // CR LF across a 64-byte border
        const QByteArray line64 = QByteArray(62, '1') + "\r\n";
        QTest::newRow("empty") << QByteArray() << qint64(9) << qsizetype(0) << qint64(0);
        QTest::newRow("all written") << line64 + line64 << qint64(9) << qsizetype(128) << qint64(2);
        QTest::newRow("CR LF across blocks")
            << line65 + line64 + line64 << qint64(9) << qsizetype(193) << qint64(3);
        QTest::newRow("as many as asked")
            << line64 + line64 + line64 << qint64(2) << qsizetype(128) << qint64(2);
        // The run stops after the last whole line in written form: 64 bytes, without the "12" that
        // a bare LF ends.
        QTest::newRow("lone LF later") << line64 + "12\n" + line64 << qint64(9) << qsizetype(64) << qint64(1);
        // The CR at offset 63 is followed by "2" at offset 64, so a look across the border must
        // reject it.
        QTest::newRow("lone CR on a border") << QByteArray(63, '1') + "\r2\r\n"
                                             << qint64(9) << qsizetype(0) << qint64(0);
        QTest::newRow("no line end") << QByteArray(100, '1') << qint64(9) << qsizetype(0) << qint64(0);
        // The text stops at the CR. With no LF to see, the line does not count as written.
        QTest::newRow("CR LF at the very end")
            << QByteArray(62, '1') + "\r" << qint64(9) << qsizetype(0) << qint64(0);
    }
    void quickLookAtWrittenLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, maxLines);
        QFETCH(qsizetype, bytes);
        QFETCH(qint64, lines);
        const CrLfRun run = LeadingCrLfLines(text, maxLines);
        QCOMPARE(run.bytes, bytes);
        QCOMPARE(run.lines, lines);
    }

    void replacesOnlyWhenComplete()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QVERIFY(WriteListFile(path, "old\r\n"));
        {
            LineListWriter out(path);
            out.Add(QByteArrayView("new"));
            QCOMPARE(ListFileBytes(path), QByteArray("old\r\n")); // not yet
        }                                                         // gone without Commit: abandoned
        QCOMPARE(ListFileBytes(path), QByteArray("old\r\n"));
        LineListWriter out(path);
        out.Add(QByteArrayView("new"));
        out.Commit();
        QCOMPARE(ListFileBytes(path), QByteArray("new\r\n"));
        // Hidden files are listed too, so a leftover under a dot name, from the abandoned writer
        // or the committed one, would fail this.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("list.txt")});
    }

    void failuresNameTheFile()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing.txt"));
        try {
            ReadListFile(missing);
            // QFAIL records the failure and returns from the slot, so reaching the checks in the
            // handler means the exception was thrown.
            QFAIL("read a missing file");
        } catch (const ListFileError& error) {
            QCOMPARE(error.kind(), ListFileError::Kind::Read);
            QCOMPARE(error.path(), missing);
            QVERIFY(!error.reason().isEmpty());
            QVERIFY(ListFileErrorMessage(error).startsWith(QStringLiteral("无法读取文件“") + missing + u'”'));
        }
        const QString unwritable = dir.filePath(QStringLiteral("no-such-folder/out.txt"));
        try {
            // The error must come from the constructor, before a line is added or Commit is
            // called.
            LineListWriter out(unwritable);
            QFAIL("opened a file in a missing folder");
        } catch (const ListFileError& error) {
            QCOMPARE(error.kind(), ListFileError::Kind::Write);
            QCOMPARE(error.path(), unwritable);
        }
    }

    // A pipe put where a listed file was is refused at once, not waited on.
    void refusesPipes()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe.txt"));
        // A plain blocking open of a pipe for reading waits until some writer opens it. None does
        // here, so a reader that opened it that way would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        try {
            ListFileReader reader(pipe);
            QFAIL("opened a pipe");
        } catch (const ListFileError& error) {
            QCOMPARE(error.kind(), ListFileError::Kind::Read);
            QCOMPARE(error.reason(), QStringLiteral("not a regular file"));
        }
    }

    // A file over the bound is refused before its bytes are read (the file is sparse: no disk used).
    void refusesFilesOverTheBound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.txt"));
        QVERIFY(WriteOversizedListFile(path, kMaxLineListFileBytes));
        QVERIFY_THROWS_EXCEPTION(ListFileError, ReadListFile(path));
    }
};

// Runs the slots under a QCoreApplication, with no display needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ToolsLineListTest)
#include "ToolsLineListTest.moc"
