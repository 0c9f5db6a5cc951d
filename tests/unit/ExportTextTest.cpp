// The member filter, the text exports and the grid copy they read.

#include "export/ExportJob.h"
#include "export/ExportOutcome.h"
#include "export/FileNames.h"
#include "export/GridSnapshot.h"
#include "export/MemberFilter.h"
#include "export/TextExport.h"
#include "service/Gbk.h"
#include "tests/support/SpreadsheetText.h"
#include "tests/unit/ExportTestGrids.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets QTest::addColumn and QFETCH carry the verdict in the table of memberFilter. The macro
// specialises a Qt template, so it has to stay at global scope, outside the unnamed namespace
// below.
Q_DECLARE_METATYPE(MemberFilter::Verdict)

namespace {

// The cells the copy hands back, row by row, for its copied columns.
QList<QStringList> ReadBack(const GridSnapshot& grid)
{
    QList<QStringList> rows;
    // The reader starts before the first row, so Next has to come before Cell. Cells are asked for
    // by grid column number: a copy made by Groups is read at 2, 3 and 4, not at 0, 1 and 2.
    GridSnapshot::Reader reader(grid);
    while (reader.Next()) {
        QStringList row;
        for (int column = grid.FirstColumn(); column < grid.FirstColumn() + grid.Columns(); ++column)
            row.append(reader.Cell(column).toString());
        // A row given with fewer texts than the copy has columns reads back with empty cells at
        // its end. Dropping them makes the row of 10002 equal its source again and an all-empty
        // row equal {}; an empty cell before a filled one stays.
        while (!row.isEmpty() && row.last().isEmpty())
            row.removeLast();
        rows.append(row);
    }
    return rows;
}

} // namespace

// QtTest runs each test slot once per row that its _data slot adds, or once when it has none. In
// groupLines and memberLines every row writes the same file in m_dir, so from the second row on
// the export also has to replace an existing file.
class ExportTextTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void copyHandsBackItsCells()
    {
        const QString longCell = QString(300, u'长') + u"x"_s; // a two-byte length
        const QString hugeCell = QString(700000, u'大');       // larger than one block
        // Edge cases stand next to each other: two empty rows in the middle, one at the very end,
        // empty cells before a filled one, and a character of two code units right behind the
        // largest cell.
        const QList<QStringList> rows{
            {u"群号"_s, u"群名称"_s, u"群简介"_s},
            {u"10001"_s, u"é·narrow"_s, u"ascii"_s}, // one byte per character
            {u"10002"_s, u"中文"_s},                 // mixed: the number stays narrow
            {},
            {},
            {u""_s, u""_s, u"only the last"_s},
            {longCell, hugeCell, u"😀"_s},
            {},
        };
        const GridSnapshot grid = Groups(rows);
        // The title row and the empty rows count too: eight rows in, eight reported.
        QCOMPARE(grid.Rows(), rows.size());
        QCOMPARE(ReadBack(grid), rows);
        // Empty rows cost next to nothing.
        GridSnapshot empty(0, 3);
        empty.AppendEmptyRows(1'000'000);
        empty.AppendEmptyRows(5);
        QCOMPARE(empty.Rows(), 1'000'005);
        // The limit is 1,048,576 bytes for 1,000,005 rows, so storing even two bytes per empty row
        // would fail here.
        QVERIFY(empty.Bytes() <= 1 << 20);
        GridSnapshot::Reader reader(empty);
        qint64 seen = 0;
        // Both calls must read back in full, 1,000,000 rows from the first and 5 from the second,
        // each with an empty cell in column 0.
        while (reader.Next())
            seen += reader.Cell(0).isEmpty() ? 1 : 0;
        QCOMPARE(seen, 1'000'005);
    }

    void memberFilter_data()
    {
        // The first three columns build the filter, the next two are the member's cells. Together
        // the rows fix the order of the checks: sex, then the bounds, then whether the age is a
        // number, and the range last.
        QTest::addColumn<QString>("sexFilter");
        QTest::addColumn<QString>("lowest");
        QTest::addColumn<QString>("highest");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("age");
        QTest::addColumn<MemberFilter::Verdict>("verdict");
        using V = MemberFilter::Verdict;
        QTest::newRow("all, in range") << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u"25"_s << V::Pass;
        QTest::newRow("lowest is inclusive")
            << u"所有"_s << u"18"_s << u"30"_s << u"女"_s << u"18"_s << V::Pass;
        QTest::newRow("highest is inclusive")
            << u"所有"_s << u"18"_s << u"30"_s << u"男"_s << u"30"_s << V::Pass;
        QTest::newRow("below") << u"所有"_s << u"18"_s << u"30"_s << u"男"_s << u"17"_s << V::Fail;
        QTest::newRow("above") << u"所有"_s << u"18"_s << u"30"_s << u"男"_s << u"31"_s << V::Fail;
        QTest::newRow("signs") << u"所有"_s << u"-10"_s << u"+20"_s << u"男"_s << u"-5"_s << V::Pass;
        // Were the age read before the sex, this would be BadAge, and an export for men would
        // report a woman's age as unreadable.
        QTest::newRow("other sex: age never read")
            << u"男"_s << u"1"_s << u"200"_s << u"女"_s << u"abc"_s << V::Fail;
        QTest::newRow("other sex: bounds never read")
            << u"男"_s << u"x"_s << u""_s << u"女"_s << u"25"_s << V::Fail;
        // Blanks are trimmed from the filter's texts but not from the cells: " 男\t" matches the
        // cell "男", while the filter "男" further down does not match the cell " 男".
        QTest::newRow("sex text trimmed")
            << u" 男\t"_s << u"1"_s << u"200"_s << u"男"_s << u"25"_s << V::Pass;
        QTest::newRow("all, trimmed") << u" 所有 "_s << u"1"_s << u"200"_s << u"女"_s << u"25"_s << V::Pass;
        QTest::newRow("cell not trimmed") << u"男"_s << u"1"_s << u"200"_s << u" 男"_s << u"25"_s << V::Fail;
        // Apart from 所有, the sex text is compared with the whole cell, whatever it says: "male"
        // matches "male", and "男人" does not match "男". Refusing such a text is left to RunExport,
        // see mistypedSexSavesNothing.
        QTest::newRow("unknown sex text")
            << u"male"_s << u"1"_s << u"200"_s << u"male"_s << u"25"_s << V::Pass;
        QTest::newRow("unknown sex text, no row")
            << u"男人"_s << u"1"_s << u"200"_s << u"男"_s << u"25"_s << V::Fail;
        QTest::newRow("empty age") << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u""_s << V::BadAge;
        QTest::newRow("age with a unit")
            << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u"25岁"_s << V::BadAge;
        QTest::newRow("age with a blank")
            << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u" 25"_s << V::BadAge;
        // The age is above 2147483647, the largest signed 32-bit number. It must be refused, not
        // wrapped to a value that might fall within the range.
        QTest::newRow("age beyond 32 bits")
            << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u"99999999999"_s << V::BadAge;
        QTest::newRow("sign alone") << u"所有"_s << u"1"_s << u"200"_s << u"男"_s << u"-"_s << V::BadAge;
        QTest::newRow("empty lowest") << u"所有"_s << u""_s << u"200"_s << u"男"_s << u"25"_s << V::BadBound;
        QTest::newRow("blanks around the bounds")
            << u"所有"_s << u" 18\t"_s << u"\t30 "_s << u"男"_s << u"30"_s << V::Pass;
        QTest::newRow("blank within a bound")
            << u"所有"_s << u"1 8"_s << u"30"_s << u"男"_s << u"25"_s << V::BadBound;
        QTest::newRow("bad highest before bad age")
            << u"所有"_s << u"1"_s << u"2百"_s << u"男"_s << u"x"_s << V::BadBound;
    }
    void memberFilter()
    {
        QFETCH(QString, sexFilter);
        QFETCH(QString, lowest);
        QFETCH(QString, highest);
        QFETCH(QString, sex);
        QFETCH(QString, age);
        QFETCH(MemberFilter::Verdict, verdict);
        const MemberFilter filter({sexFilter, lowest, highest});
        QCOMPARE(filter.Test(sex, age), verdict);
        // The copy hands out a one-byte text where it can; the verdict is the same.
        const QByteArray narrowAge = age.toLatin1();
        // toLatin1 replaces a character it cannot hold, so the text is compared after the way
        // back: "25" survives and is tested again as a Latin-1 view, "25岁" does not and is left
        // out. narrowAge has to outlive the view, which does not own its bytes.
        if (QString::fromLatin1(narrowAge) == age)
            QCOMPARE(filter.Test(sex, QLatin1StringView(narrowAge)), verdict);
    }

    // Group lines for every combination of the three boxes: the group-number box is never
    // consulted, each of the other two adds its own field.
    void groupLines_data()
    {
        QTest::addColumn<bool>("number");
        QTest::addColumn<bool>("name");
        QTest::addColumn<bool>("introduction");
        QTest::addColumn<QStringList>("lines");
        // The title row gives no line, each later row of the grid in groupLines gives one. The
        // separators depend on the chosen boxes, not on the cells: with both fields, 1002 without
        // a name becomes "1002--------简介二", and the empty third row still gives "--------".
        const QStringList one{u"1001"_s, u"1002"_s, u""_s, u""_s};
        const QStringList two{u"1001----名一"_s, u"1002----"_s, u"----"_s, u"----名四"_s};
        const QStringList intro{u"1001----简介一"_s, u"1002----简介二"_s, u"----"_s, u"----"_s};
        const QStringList three{u"1001----名一----简介一"_s, u"1002--------简介二"_s, u"--------"_s,
                                u"----名四----"_s};
        // Two values of the number box times four choices of the other two give eight rows; both
        // values expect the same lines.
        for (const bool number : {true, false}) {
            const char* n = number ? "number" : "no number";
            QTest::addRow("%s", n) << number << false << false << one;
            QTest::addRow("%s, name", n) << number << true << false << two;
            QTest::addRow("%s, introduction", n) << number << false << true << intro;
            QTest::addRow("%s, name, introduction", n) << number << true << true << three;
        }
    }
    void groupLines()
    {
        QFETCH(bool, number);
        QFETCH(bool, name);
        QFETCH(bool, introduction);
        QFETCH(QStringList, lines);
        const GridSnapshot grid = Groups({{u"群号"_s, u"群名称"_s, u"群简介"_s},
                                          {u"1001"_s, u"名一"_s, u"简介一"_s},
                                          {u"1002"_s, u""_s, u"简介二"_s},
                                          {},
                                          {u""_s, u"名四"_s}});
        Q_UNUSED(number); // the text export has no use for it
        const QString path = Path(u"groups.txt"_s);
        const ExportOutcome outcome = SaveGroupText(path, grid, name, introduction);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.files, QStringList{path});
        QByteArray expected;
        // The comparison is on raw bytes, so it covers the GBK encoding and the CR LF after every
        // line, the last one included.
        for (const QString& line : lines)
            expected += ToGbk(line) + "\r\n";
        QCOMPARE(ReadAll(path), expected);
    }

    void memberLines_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QStringList>("lines");
        // skipped counts members left out for an unreadable age. firstSkipped is the row of the
        // first one with the title row as 0, or 0 when there is none: 10005 is at row 5, because
        // the row without a number counts too.
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("firstSkipped");
        QTest::newRow("numbers, all") << u""_s << u"所有"_s << QStringList{u"10001"_s, u"10002"_s, u"10004"_s}
                                      << qint64(2) << qint64(5);
        QTest::newRow("mails, all") << u"@qq.com"_s << u"所有"_s
                                    << QStringList{u"10001@qq.com"_s, u"10002@qq.com"_s, u"10004@qq.com"_s}
                                    << qint64(2) << qint64(5);
        // The men fail on sex before their ages "二十" and "" are looked at, so nothing is reported
        // as skipped.
        QTest::newRow("mails, women: bad ages of men never read")
            << u"@邮件.cn"_s << u"女"_s << QStringList{u"10002@邮件.cn"_s} << qint64(0) << qint64(0);
        // SaveMemberText itself accepts a sex that nobody has and saves an empty file without an
        // error.
        QTest::newRow("no such sex") << u""_s << u"其他"_s << QStringList{} << qint64(0) << qint64(0);
    }
    void memberLines()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, sex);
        QFETCH(QStringList, lines);
        QFETCH(qint64, skipped);
        QFETCH(qint64, firstSkipped);
        // With the bounds 18 and 40, 10002 passes at the upper limit and 10006 is out of range,
        // which is not counted as skipped; 10005 and 10007 are. The last row has an empty age as
        // well, but without a number it is not counted.
        const GridSnapshot grid = Members({{u"10001"_s, u"男"_s, u"20"_s},
                                           {u"10002"_s, u"女"_s, u"40"_s},
                                           {u""_s, u"男"_s, u"25"_s}, // no member: not written
                                           {u"10004"_s, u"男"_s, u"25"_s},
                                           {u"10005"_s, u"男"_s, u"二十"_s},
                                           {u"10006"_s, u"男"_s, u"70"_s},
                                           {u"10007"_s, u"男"_s, u""_s},
                                           {u""_s, u""_s, u""_s}});
        const QString path = Path(u"members.txt"_s);
        const ExportOutcome outcome =
            SaveMemberText(path, grid, MemberFilter({sex, u"18"_s, u"40"_s}), suffix);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.skippedMembers, skipped);
        QCOMPARE(outcome.firstSkippedRow, firstSkipped);
        QStringList written;
        QVERIFY(ReadTextLines(path, written));
        QCOMPARE(written, lines);
    }

    void titleRowOnlyGivesAnEmptyFile()
    {
        const QString path = Path(u"empty.txt"_s);
        // Having no members is a success: the file is created with 0 bytes, so without a byte
        // order mark or a lone line end.
        const ExportOutcome outcome =
            SaveMemberText(path, Members({}), MemberFilter({u"所有"_s, u"1"_s, u"200"_s}), QString());
        QCOMPARE(CompletionMessage(outcome), u"导出成功。"_s);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // A bound that is not a number saves nothing and leaves an earlier file as it was.
    void badBoundSavesNothing()
    {
        const QString path = Path(u"bound.txt"_s);
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\r\n");
        // Closing writes out the buffered text before the export meets the same path.
        earlier.close();
        const ExportOutcome outcome = SaveMemberText(path, Members({{u"10001"_s, u"男"_s, u"20"_s}}),
                                                     MemberFilter({u"所有"_s, u"一"_s, u"200"_s}), QString());
        QCOMPARE(outcome.error, u"导出失败：年龄段“一”至“200”不是整数，文件“%1”没有保存。"_s.arg(
                                    QDir::toNativeSeparators(path)));
        QCOMPARE(ReadAll(path), QByteArray("earlier\r\n"));
        // Hidden files are listed too, so a temporary file with "bound" in its name left beside
        // the target would show. The name filter leaves out what other tests wrote to m_dir.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"bound"_s),
                 QStringList{u"bound.txt"_s});
    }

    void completionMessages_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("leftovers");
        // completionMessages sets the first skipped row to 7 for every case, so this one also
        // shows that the row is not mentioned while nothing was skipped.
        QTest::newRow("plain") << QStringList{u"/d/a.txt"_s} << qint64(0) << u"导出成功。"_s << QStringList{};
        QTest::newRow("leftovers of an earlier export")
            << QStringList{u"/d/a.xls"_s} << qint64(0)
            << u"导出成功。\n同一文件夹中的a_2.xls 至 a_3.xls是以前导出的，这次没有写入，也没有删除。"_s
            << QStringList{u"/d/a_2.xls"_s, u"/d/a_3.xls"_s};
        QTest::newRow("skipped") << QStringList{u"/d/a.txt"_s} << qint64(3)
                                 << u"导出成功。\n有3个成员的年龄不是整数，没有导出（第一个在第7行）。"_s
                                 << QStringList{};
        // The message does not name the first file. One further file is named alone; three, as in
        // the next case, are shortened to the first and last of them.
        QTest::newRow("two files")
            << QStringList{u"/d/a.xls"_s, u"/d/a_2.xls"_s} << qint64(0)
            << u"导出成功。\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的a_2.xls中。"_s
            << QStringList{};
        QTest::newRow("four files")
            << QStringList{u"/d/a.xls"_s, u"/d/a_2.xls"_s, u"/d/a_3.xls"_s, u"/d/a_4.xls"_s} << qint64(0)
            << u"导出成功。\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的a_2.xls 至 a_4.xls中。"_s
            << QStringList{};
    }
    void completionMessages()
    {
        QFETCH(QStringList, files);
        QFETCH(qint64, skipped);
        QFETCH(QString, message);
        QFETCH(QStringList, leftovers);
        ExportOutcome outcome;
        outcome.files = files;
        outcome.leftovers = leftovers;
        outcome.skippedMembers = skipped;
        outcome.firstSkippedRow = 7;
        QCOMPARE(CompletionMessage(outcome), message);
    }

    // A sex filter the members cannot match saves nothing, in every member export, and says why.
    void mistypedSexSavesNothing_data()
    {
        // format and mode travel as int, so the two enums need no metatype declaration like the
        // one for the verdict.
        QTest::addColumn<QString>("sex");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::newRow("text numbers") << u"男人"_s << int(ExportFormat::Text) << int(ExportMode::Numbers);
        QTest::newRow("xls mails") << u" male "_s << int(ExportFormat::Xls) << int(ExportMode::Mails);
        QTest::newRow("xlsx numbers, empty") << u""_s << int(ExportFormat::Xlsx) << int(ExportMode::Numbers);
    }
    void mistypedSexSavesNothing()
    {
        QFETCH(QString, sex);
        QFETCH(int, format);
        QFETCH(int, mode);
        // A folder of its own allows the check at the end that nothing at all was written; m_dir
        // may hold files of other tests.
        QTemporaryDir dir;
        ExportJob job;
        job.path = dir.filePath(u"members.out"_s);
        job.format = ExportFormat(format);
        job.mode = ExportMode(mode);
        job.filter = {sex, u"1"_s, u"200"_s};
        job.mailDomain = u"qq.com"_s;
        // The member is 20 and within 1 to 200, so the sex text alone stops the export.
        job.grid = Members({{u"10001"_s, u"男"_s, u"20"_s}});
        const ExportOutcome outcome = RunExport(job);
        // arg with two texts fills both places in one pass, so a "%2" inside the sex text would
        // not be filled in turn.
        QCOMPARE(outcome.error, u"导出失败：性别“%1”无效，只能是“所有”、“男”或“女”，文件“%2”没有保存。"_s.arg(
                                    sex.trimmed(), QDir::toNativeSeparators(job.path)));
        QVERIFY(outcome.files.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // "Execl文档": a typed ".xls" or ".xlsx" chooses the kind, whichever filter is selected.
    void spreadsheetKind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("format");
        QTest::newRow("typed .xlsx, .xls filter") << u"/d/a.xlsx"_s << u"*.xls"_s << int(ExportFormat::Xlsx);
        QTest::newRow("typed .XLS, .xlsx filter") << u"/d/a.XLS"_s << u"*.xlsx"_s << int(ExportFormat::Xls);
        // The ending .txt names no spreadsheet kind, so the selected filter decides, as it does
        // for a name without an ending.
        QTest::newRow("typed .txt, .xlsx filter") << u"/d/a.txt"_s << u"*.xlsx"_s << int(ExportFormat::Xlsx);
        QTest::newRow("none, .xls filter") << u"/d/a"_s << u"*.xls"_s << int(ExportFormat::Xls);
        // The file name has no ending here; the one of the folder must not be taken for it.
        QTest::newRow("dot in the folder") << u"/d.xlsx/a"_s << u"*.xls"_s << int(ExportFormat::Xls);
    }
    void spreadsheetKind()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QFETCH(int, format);
        QCOMPARE(int(SpreadsheetFormatFor(path, filter)), format);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("replaced");
        QTest::newRow("none") << u"/d/out"_s << u"/d/out.xls"_s;
        QTest::newRow("other") << u"/d/out.txt"_s << u"/d/out.xls"_s;
        QTest::newRow("last dot only") << u"/d/a.b.c"_s << u"/d/a.b.xls"_s;
        // Cutting at the last dot of the whole path would give "/d.xls" here, so only a dot in the
        // file name counts.
        QTest::newRow("dot in the folder") << u"/d.x/out"_s << u"/d.x/out.xls"_s;
        // A dot at the end counts as an empty extension and is replaced, not doubled to
        // "out..xls".
        QTest::newRow("ends in a dot") << u"/d/out."_s << u"/d/out.xls"_s;
    }
    void extensions()
    {
        QFETCH(QString, path);
        QFETCH(QString, replaced);
        QCOMPARE(ReplaceExtension(path, u".xls"_s), replaced);
    }
};

// The generated main creates a QCoreApplication only, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ExportTextTest)
#include "ExportTextTest.moc"
