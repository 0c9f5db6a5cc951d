// The three file tools on their own: the merge listing and merge, the split and its size, the
// duplicate filter's order and removal.

#include "tests/support/ListFiles.h"
#include "tools/DuplicateFilter.h"
#include "tools/LineList.h"
#include "tools/LineListWriter.h"
#include "tools/ListSplit.h"
#include "tools/ListThreads.h"
#include "tools/TextFileMerge.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Paths below `root`, for comparing listings.
QStringList Relative(const QString& root, const QStringList& paths)
{
    QStringList relative;
    for (const QString& path : paths)
        relative.append(path.mid(root.size() + 1));
    return relative;
}

struct Filtered
{
    QByteArrayList lines;
    qint64 removed = 0;
};

Filtered Filter(const QByteArrayList& input, int threads = 1)
{
    QByteArray bytes;
    for (const QByteArray& line : input)
        bytes += line + "\n";
    LineList list(bytes, threads);
    const FilterResult result = FilterDuplicates(list, nullptr, threads);
    return {ListLines(list), result.removed};
}

// `count` bytes drawn from `alphabet`.
QByteArray RandomBytes(QRandomGenerator& random, const QByteArray& alphabet, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += alphabet[random.bounded(alphabet.size())];
    return bytes;
}

} // namespace

class ToolsListsTest : public QObject
{
    Q_OBJECT

private slots:
    void listsTextFiles()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("lists"));
        for (const char* file :
             {"a.txt", "B.TXT", ".hidden.txt", "notes.md", "a.txt.bak", "sub.txt/c.txt",
              "sub.txt/inner.TXT/d.txt", "sub.txt/plain/e.txt", "other/f.txt", ".dot.txt/g.txt"})
            QVERIFY(WriteListFile(root + u'/' + QString::fromLatin1(file), "1\r\n"));
        const QStringList expected{QStringLiteral("a.txt"), QStringLiteral("B.TXT"),
                                   QStringLiteral("sub.txt/c.txt"),
                                   QStringLiteral("sub.txt/inner.TXT/d.txt")};
        QStringList files;
        ListTextFiles(root, files);
        QCOMPARE(Relative(root, files), expected);
        QStringList withSeparator;
        ListTextFiles(root + u'/', withSeparator);
        QCOMPARE(withSeparator, files);

        QStringList none;
        ListTextFiles(dir.filePath(QStringLiteral("no-such-folder")), none);
        QVERIFY(none.isEmpty());
    }

    // A link back up the tree is entered once, not without end.
    void listsEachFolderOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("lists"));
        QVERIFY(WriteListFile(root + QStringLiteral("/a.txt"), "1\r\n"));
        QVERIFY(QFile::link(root, root + QStringLiteral("/loop.txt")));
        QStringList files;
        ListTextFiles(root, files);
        QCOMPARE(Relative(root, files), QStringList{QStringLiteral("a.txt")});
    }

    void mergesLineByLine()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("lists"));
        QVERIFY(WriteListFile(root + QStringLiteral("/1.txt"), "1\r\n2\n3"));
        QVERIFY(WriteListFile(root + QStringLiteral("/2.txt"), "\r\n5\r"));
        QVERIFY(WriteListFile(root + QStringLiteral("/3.txt"), ""));
        QStringList files;
        ListTextFiles(root, files);
        QCOMPARE(CountMergedLines(files), 5);
        // The output inside the merged folder: the list was made before it existed.
        const QString out = root + QStringLiteral("/merged.txt");
        QCOMPARE(MergeTextFiles(files, out), 5);
        QCOMPARE(ListFileBytes(out), QByteArray("1\r\n2\r\n3\r\n\r\n5\r\n"));
        // Merged again into one of its own inputs: read whole before it is replaced.
        QCOMPARE(MergeTextFiles(files, files[0]), 5);
        QCOMPARE(ListFileBytes(files[0]), QByteArray("1\r\n2\r\n3\r\n\r\n5\r\n"));
    }

    void givesTxtExtension_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("used");
        QTest::newRow("upper case") << "/d/list.TXT"
                                    << "/d/list.txt";
        QTest::newRow("none") << "/d/list"
                              << "/d/list.txt";
        QTest::newRow("already") << "/d/list.txt"
                                 << "/d/list.txt";
        QTest::newRow("other") << "/d/a.b.csv"
                               << "/d/a.b.txt";
        QTest::newRow("dot in the folder") << "/d.d/list"
                                           << "/d.d/list.txt";
    }
    void givesTxtExtension()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, used);
        QCOMPARE(WithTxtExtension(chosen), used);
    }

    void parsesSplitSize_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<qint32>>("size");
        const std::optional<qint32> refused;
        QTest::newRow("plain") << "10000" << std::optional<qint32>(10000);
        QTest::newRow("blank before") << " 10" << std::optional<qint32>(10);
        QTest::newRow("plus") << "+5" << std::optional<qint32>(5);
        QTest::newRow("minus") << "-3" << std::optional<qint32>(-3);
        QTest::newRow("zero") << "0" << std::optional<qint32>(0);
        QTest::newRow("largest") << "2147483647" << std::optional<qint32>(2147483647);
        QTest::newRow("smallest") << "-2147483648" << std::optional<qint32>(-2147483647 - 1);
        QTest::newRow("blank after") << "10 " << refused;
        QTest::newRow("empty") << "" << refused;
        QTest::newRow("blank only") << " " << refused;
        QTest::newRow("sign only") << "-" << refused;
        QTest::newRow("letters") << "abc" << refused;
        QTest::newRow("exponent") << "1e3" << refused;
        QTest::newRow("hexadecimal") << "0x10" << refused;
        QTest::newRow("too large") << "2147483648" << refused;
        QTest::newRow("full-width digits") << "１０" << refused;
    }
    void parsesSplitSize()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<qint32>, size);
        QCOMPARE(ParseSplitSize(typed), size);
    }

    void splits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("files"); // lines per file
        QTest::newRow("25 by 10") << 25 << 10 << QList<int>{10, 10, 5};
        QTest::newRow("20 by 10") << 20 << 10 << QList<int>{10, 10};
        QTest::newRow("5 by 10000") << 5 << 10000 << QList<int>{5};
        QTest::newRow("empty source") << 0 << 10 << QList<int>{};
        QTest::newRow("by 1") << 3 << 1 << QList<int>{1, 1, 1};
    }
    void splits()
    {
        QFETCH(int, lines);
        QFETCH(int, size);
        QFETCH(QList<int>, files);
        QTemporaryDir dir;
        QByteArrayList all;
        for (int i = 1; i <= lines; ++i)
            all.append(QByteArray::number(100000 + i));
        const QString source = dir.filePath(QStringLiteral("source.txt"));
        QVERIFY(WriteListFile(source, all.join('\n')));
        const QString out = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Leftovers of an earlier, longer split: replaced where a new file has its name, else kept.
        for (int k = 1; k <= 5; ++k)
            QVERIFY(WriteListFile(SplitFilePath(out, k), "old\r\n"));

        const SplitResult result = SplitListFile(source, size, out);
        QCOMPARE(result.lines, lines);
        QCOMPARE(result.files, files.size());
        qsizetype next = 0;
        for (int k = 1; k <= 5; ++k) {
            const QByteArray written = ListFileBytes(SplitFilePath(out, k));
            if (k > files.size()) {
                QCOMPARE(written, QByteArray("old\r\n"));
                continue;
            }
            QCOMPARE(written, CrLfLines(all.mid(next, files[k - 1])));
            next += files[k - 1];
        }
    }

    void splitStatusShowsSizeAsTyped()
    {
        QCOMPARE(SplitStatusText(25, QStringLiteral(" 10"), 3),
                 QStringLiteral("原文件共有25条数据,按每个文件 10条保存，成功保存至3个文件中"));
        QCOMPARE(SplitStatusText(0, QStringLiteral("0"), 0),
                 QStringLiteral("原文件共有0条数据,按每个文件0条保存，成功保存至0个文件中"));
    }

    void filters_data()
    {
        QTest::addColumn<QByteArrayList>("input");
        QTest::addColumn<QByteArrayList>("output");
        QTest::addColumn<int>("removed");
        QTest::newRow("3 1 3 2") << QByteArrayList{"3", "1", "3", "2"} << QByteArrayList{"1", "2", "3"} << 1;
        QTest::newRow("numbers as text") << QByteArrayList{"20", "100"} << QByteArrayList{"100", "20"} << 0;
        QTest::newRow("blank before") << QByteArrayList{"5", " 5", "5"} << QByteArrayList{" 5", "5"} << 1;
        QTest::newRow("empty lines") << QByteArrayList{"", "b", "", "a", ""} << QByteArrayList{"", "a", "b"}
                                     << 2;
        // Exact duplicates of case variants, nowhere near each other in the input, all meet.
        QTest::newRow("case variants") << QByteArrayList{"abc", "ABC", "abd", "abc", "Abc", "ABC", "x", "abc"}
                                       << QByteArrayList{"ABC", "Abc", "abc", "abd", "x"} << 3;
        QTest::newRow("letters after underscore")
            << QByteArrayList{"a", "_", "B"} << QByteArrayList{"a", "B", "_"} << 0;
        QTest::newRow("GBK") << QByteArrayList{"\xc4\xe3", "1", "\xc4\xe3", "\xb0\xa1"}
                             << QByteArrayList{"1", "\xb0\xa1", "\xc4\xe3"} << 1;
        // A line of exactly the bytes the sort compares at once comes before the longer lines
        // that begin with it.
        QTest::newRow("prefix of eleven bytes")
            << QByteArrayList{"12345678901", "123456789012", "12345678901", "12345678901\xcd"}
            << QByteArrayList{"12345678901", "123456789012", "12345678901\xcd"} << 1;
        QTest::newRow("empty source") << QByteArrayList{} << QByteArrayList{} << 0;
    }
    void filters()
    {
        QFETCH(QByteArrayList, input);
        QFETCH(QByteArrayList, output);
        QFETCH(int, removed);
        const Filtered filtered = Filter(input);
        QCOMPARE(filtered.lines, output);
        QCOMPARE(filtered.removed, removed);
    }

    // Enough lines to be split byte by byte before they are compared, with long shared prefixes,
    // lines that end at every byte of the bytes compared at once, and case variants; below and above
    // the size from which the sort splits the list into parts sorted apart and merged. The result
    // is the set of distinct lines in the documented order, computed here by a plain sort on the
    // key itself: the bytes with ASCII letters folded to upper case, then the bytes.
    void filtersLargeListsLikeTheComparison_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("threads");
        QTest::newRow("200,000") << 200000 << 1;
        QTest::newRow("300,000, over the leaf size") << 300000 << 1;
        QTest::newRow("300,000 on three threads") << 300000 << 3;
    }
    void filtersLargeListsLikeTheComparison()
    {
        QFETCH(int, lines);
        QFETCH(int, threads);
        const QByteArray alphabet(" aAbB19");
        QRandomGenerator random(7);
        QByteArrayList input;
        for (int i = 0; i < lines; ++i) {
            QByteArray line = i % 3 == 0 ? QByteArray("1234567890abcdef") : QByteArray();
            const int length = random.bounded(6);
            for (int c = 0; c < length; ++c)
                line += alphabet[random.bounded(alphabet.size())];
            input.append(line);
        }
        const auto folded = [](QByteArray line) {
            for (char& c : line) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            }
            return line;
        };
        std::vector<std::pair<QByteArray, QByteArray>> keyed; // (folded, bytes)
        for (const QByteArray& line : input)
            keyed.emplace_back(folded(line), line);
        // QByteArray compares its bytes as unsigned, shorter first on a shared start.
        std::sort(keyed.begin(), keyed.end());
        keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
        QByteArrayList expected;
        for (const auto& entry : keyed)
            expected.append(entry.second);

        const Filtered filtered = Filter(input, threads);
        QCOMPARE(filtered.lines.size(), expected.size());
        QVERIFY(filtered.lines == expected);
        QCOMPARE(filtered.removed, input.size() - expected.size());
    }

    // The index, the filter and the writing on several threads against one: the parts the
    // threads take of the bytes, and of the lines, begin and end anywhere, also inside a CR LF and between
    // lines that differ only in case; a group of lines that share their first bytes is larger than any
    // thread's share.
    void filtersAlikeOnAnyNumberOfThreads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("threads");
        const QList<int> many{2, 3, 4, 5, 7, 8, 16};
        QTest::newRow("empty") << QByteArray() << many;
        QTest::newRow("one line without an end") << QByteArray("a") << many;
        QTest::newRow("line ends") << QByteArray("a\r\nA\rb\n\r\n\n\r\r\na\r\n\ra") << many;
        QTest::newRow("empty lines only") << QByteArray("\n\n\r\n\r\r\n\r").repeated(40) << many;
        QTest::newRow("equal but for case")
            << QByteArray("abc\r\nABC\nAbc\raBc\r\nabc\n").repeated(50) << many;
        QTest::newRow("one letter in both cases") << QByteArray("a\r\nA\n").repeated(500) << many;
        QRandomGenerator random(11);
        for (const int size : {63, 64, 65, 127, 129, 448, 449, 1000, 4099}) {
            QTest::addRow("%d bytes of short lines", size)
                << RandomBytes(random, QByteArray("aA1\r\n"), size) << many;
        }
        QByteArray shared;
        for (int i = 0; i < 450000; ++i) {
            const QByteArray tail = RandomBytes(random, QByteArray("aA19 "), random.bounded(5));
            shared += (i % 3 == 0 ? QByteArray("7") : QByteArray("1234567890ab")) + tail +
                      (i % 2 == 0 ? "\r\n" : "\n");
        }
        QTest::newRow("a group larger than a thread's share") << shared << QList<int>{2, 4};
        // Longer than what a writing thread gathers before it writes.
        QTest::newRow("a line of 1.5 MB")
            << QByteArray("b\n") + QByteArray(3 << 19, 'x') + "\r\na\nb" << many;
    }
    void filtersAlikeOnAnyNumberOfThreads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, threads);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        QVERIFY(WriteListFile(path, bytes));
        LineList one(bytes, 1);
        const std::vector<quint32> starts = one.Starts();
        const qint64 removed = FilterDuplicates(one, nullptr, 1).removed;
        const QByteArrayList lines = ListLines(one);
        const QString written = dir.filePath(QStringLiteral("one.txt"));
        WriteLineList(written, one);
        for (const int count : threads) {
            LineList list(bytes, count);
            QVERIFY2(list.Starts() == starts, qPrintable(QStringLiteral("%1 threads").arg(count)));
            QCOMPARE(FilterDuplicates(list, nullptr, count).removed, removed);
            QVERIFY2(ListLines(list) == lines, qPrintable(QStringLiteral("%1 threads").arg(count)));
            const QString out = dir.filePath(QStringLiteral("shared.txt"));
            WriteLineList(out, list, nullptr, count);
            QVERIFY2(ListFileBytes(out) == ListFileBytes(written),
                     qPrintable(QStringLiteral("%1 threads").arg(count)));
            const LineList read = LineList::Read(path, count);
            QVERIFY(read.Bytes() == bytes);
            QVERIFY(read.Starts() == starts);
        }
    }

    void filterStatusText()
    {
        QCOMPARE(FilterStatusText({4, 1, 12}),
                 QStringLiteral("待过滤数据：4条，成功删除重复数据：1条，耗时：12毫秒"));
    }
};

QTEST_GUILESS_MAIN(ToolsListsTest)
#include "ToolsListsTest.moc"
