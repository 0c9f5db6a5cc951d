// The spreadsheet writers: the BIFF records byte for byte, cell positions, the code page, files
// continued past a sheet's last row, long cells, member rows that cannot be compared, and
// failures that leave nothing behind; .xls and .xlsx as LibreOffice opens them.

#include "export/ExportJob.h"
#include "export/ExportOutcome.h"
#include "export/MemberFilter.h"
#include "export/Save2Excel.h"
#include "export/TextExport.h"
#include "service/Gbk.h"
#include "tests/support/SpreadsheetText.h"
#include "tests/unit/ExportTestGrids.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

// Lets SheetFormat be a column type for addColumn and QFETCH. It has to stand at global scope and
// ahead of its first use in a data function.
Q_DECLARE_METATYPE(SheetFormat)

namespace {

const QByteArray kBof = QByteArray::fromHex("090808000000100000000000");
const QByteArray kCodePage = QByteArray::fromHex("42000200a803");
const QByteArray kEof = QByteArray::fromHex("0a000000");

// Ages 1 to 200 take in every numeric age used in these tests, so a member left out under this
// filter was left out for an age that is not a number.
const MemberFilter kAnyone({u"所有"_s, u"1"_s, u"200"_s});

// A cell as the tests compare it, with its text already decoded from GBK.
struct Cell
{
    int row;
    int column;
    QString text;
};

// QCOMPARE needs this to compare cells and lists of cells.
bool operator==(const Cell& a, const Cell& b)
{
    return a.row == b.row && a.column == b.column && a.text == b.text;
}

// QTest finds this through the argument's type and uses it to print a cell when a compare fails.
// It has to stay in the same namespace as Cell for that.
char* toString(const Cell& cell)
{
    return QTest::toString(u"(%1,%2) %3"_s.arg(cell.row).arg(cell.column).arg(cell.text));
}

// The cells keep the order BiffCells gives them in, so comparing with a list checks order as well
// as content.
QList<Cell> CellsOf(const QString& path)
{
    QList<Cell> cells;
    for (const BiffCell& cell : BiffCells(ReadAll(path)))
        cells.append({cell.row, cell.column, FromGbk(cell.text)});
    return cells;
}

// The record counts only directly after BOF, where a reader meets it before any text.
bool HasCodePage(const QByteArray& bytes)
{
    return bytes.startsWith(kBof + kCodePage);
}

// Limits the size of any file this process writes, so a write fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The old limit is kept for the destructor. The limit applies to the whole process, so an
        // object of this class should live only as long as the write under test.
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // This must come before the limit is set: by default SIGXFSZ ends the process. With the
        // signal ignored, a write past the limit returns an error that the exporter can report.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. A process without privileges cannot raise its hard limit
        // again, so lowering that one would make the change permanent.
        const rlimit limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order, so the signal is still ignored for as long as the low limit is
        // in force.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class ExportSheetTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void recordBytes_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QByteArray>("bytes");
        // An empty column list passes -1 as the last column, so the text "abc" in the grid is not
        // written at all.
        QTest::newRow("no column: BOF and EOF") << u"abc"_s << QStringList{} << kBof + kEof;
        // The record's length field is 0b, 11 bytes: 8 fixed bytes and the 3 of the text. The same
        // 8 bytes explain the limit on long cells further down.
        QTest::newRow("abc") << u"abc"_s << QStringList{u"2"_s}
                             << QByteArray::fromHex(
                                    "09080800000010000000000004020b0000000000000003006162630a000000");
        // The text length counts bytes and not characters: 群号 is 4 bytes in GBK, so the record's
        // length is 8 + 4 = 12, or 0c.
        QTest::newRow("Chinese: two bytes a character, code page first")
            << u"群号"_s << QStringList{u"2"_s}
            << kBof + kCodePage + QByteArray::fromHex("04020c000000000000000400c8babac5") + kEof;
    }
    void recordBytes()
    {
        QFETCH(QString, cell);
        QFETCH(QStringList, columns);
        QFETCH(QByteArray, bytes);
        const QString path = Path(u"bytes.xls"_s);
        // The second argument is the index of the last column, one less than the number of
        // columns.
        const ExportOutcome outcome =
            Save2Excel(path, qint32(columns.size()) - 1, columns, Groups({{cell}}), QString());
        QCOMPARE(outcome.error, QString());
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(ReadAll(path).toHex(), bytes.toHex());
    }

    void cellPositions_data()
    {
        QTest::addColumn<bool>("members");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<Cell>>("cells");
        // The empty cell at row 1, column 1 gets no record, and "x" still stands in column 2
        // instead of moving left.
        QTest::newRow("an empty cell keeps its place")
            << false
            << QList<QStringList>{{u"n"_s, u"m"_s, u"i"_s}, {u"1"_s, u""_s, u"x"_s}, {u"2"_s, u"b"_s, u"y"_s}}
            << QStringList{u"2"_s, u"3"_s, u"4"_s}
            << QList<Cell>{{0, 0, u"n"_s}, {0, 1, u"m"_s}, {0, 2, u"i"_s}, {1, 0, u"1"_s},
                           {1, 2, u"x"_s}, {2, 0, u"2"_s}, {2, 1, u"b"_s}, {2, 2, u"y"_s}};
        // The third row lands on sheet row 2 although nothing is written for row 1. Closing up the
        // gap would pair cells with the wrong rows.
        QTest::newRow("an empty row keeps its sheet row, empty rows at the end write nothing")
            << false << QList<QStringList>{{u"n"_s, u"i"_s}, {}, {u"2"_s, u""_s}, {u""_s, u"z"_s}, {}, {}}
            << QStringList{u"2"_s, u"3"_s}
            << QList<Cell>{{0, 0, u"n"_s}, {0, 1, u"i"_s}, {2, 0, u"2"_s}, {3, 1, u"z"_s}};
        // Column numbers start at 2 for the first text of a row, so "4" picks the third text and
        // "2" the first. The sheet follows the order of this list, not that of the grid.
        QTest::newRow("exactly the listed columns, in list order")
            << false << QList<QStringList>{{u"群号"_s, u"群名称"_s, u"群简介"_s}, {u"1"_s, u"名"_s, u"简"_s}}
            << QStringList{u"4"_s, u"2"_s}
            << QList<Cell>{{0, 0, u"群简介"_s}, {0, 1, u"群号"_s}, {1, 0, u"简"_s}, {1, 1, u"1"_s}};
        QTest::newRow("group grid with its title row only")
            << false << QList<QStringList>{{u"群号"_s, u"群名称"_s, u"群简介"_s}}
            << QStringList{u"2"_s, u"3"_s} << QList<Cell>{{0, 0, u"群号"_s}, {0, 1, u"群名称"_s}};
        // The first member stands on sheet row 0, because a member export writes no title row. A
        // group export does write its title, as the rows above show.
        QTest::newRow("last column 0: one cell a row")
            << true
            << QList<QStringList>{{u"11"_s, u"男"_s, u"20"_s},
                                  {u"12"_s, u"女"_s, u"30"_s},
                                  {u"13"_s, u"男"_s, u"40"_s}}
            << QStringList{} << QList<Cell>{{0, 0, u"11"_s}, {1, 0, u"12"_s}, {2, 0, u"13"_s}};
        QTest::newRow("member grid with its title row only")
            << true << QList<QStringList>{} << QStringList{} << QList<Cell>{};
    }
    void cellPositions()
    {
        QFETCH(bool, members);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, columns);
        QFETCH(QList<Cell>, cells);
        const QString path = Path(u"cells.xls"_s);
        // The column list is used only for group grids. Member rows leave it empty and export
        // column 0 alone.
        const ExportOutcome outcome =
            members ? Save2Excelqq(path, 0, 0, Members(rows), QString(), kAnyone)
                    : Save2Excel(path, qint32(columns.size()) - 1, columns, Groups(rows), QString());
        QCOMPARE(outcome.error, QString());
        QCOMPARE(CellsOf(path), cells);
        const QByteArray bytes = ReadAll(path);
        QVERIFY(bytes.endsWith(kEof));
        // With no cells, the whole file must be the two framing records, without a code page
        // between them.
        if (cells.isEmpty())
            QCOMPARE(bytes, kBof + kEof);
    }

    // The code page record is there exactly when a byte beyond ASCII is written.
    void codePage_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("codePage");
        QTest::newRow("ASCII") << u"10001"_s << u"@qq.com"_s << false;
        QTest::newRow("Chinese") << u"股票群"_s << u""_s << true;
        // Being outside ASCII decides, not being Chinese: é has a GBK code as well, so the record
        // is needed.
        QTest::newRow("Latin-1 with GBK bytes") << u"café"_s << u""_s << true;
        // Neither character exists in GBK. Both become "?", which is ASCII, so the decision has to
        // look at the bytes written and not at the original text.
        QTest::newRow("no GBK bytes: written as ?") << u"😀\u00a0"_s << u""_s << false;
        // The suffix is part of the cell that is written, so it can call for the code page even
        // when the cell's own text is plain digits.
        QTest::newRow("Chinese mail domain") << u"10001"_s << u"@邮箱.cn"_s << true;
        QTest::newRow("empty cell, nothing written") << u""_s << u""_s << false;
    }
    void codePage()
    {
        QFETCH(QString, cell);
        QFETCH(QString, suffix);
        QFETCH(bool, codePage);
        const QString path = Path(u"codepage.xls"_s);
        QCOMPARE(Save2Excel(path, 0, {u"2"_s}, Groups({{cell}}), suffix).error, QString());
        QCOMPARE(HasCodePage(ReadAll(path)), codePage);
    }

    void longCellsAreCutAtACharacter_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("bytes");
        // A record's length field has two bytes and so holds at most 65,535. Less the 8 fixed
        // bytes, 65,527 are left for the text.
        QTest::newRow("one-byte text") << QString(70000, u'a') << 65527;
        // 65,527 is odd and each character takes two bytes, so 32,763 characters fit, 65,526
        // bytes. Using the last byte would leave half a character at the end.
        QTest::newRow("two-byte text: the last half character goes") << QString(40000, u'中') << 65526;
        // The one-byte "a" shifts the rest: 1 + 2 × 32,763 = 65,527, so the limit is met exactly.
        QTest::newRow("mixed: fits exactly") << u"a"_s + QString(40000, u'中') << 65527;
    }
    void longCellsAreCutAtACharacter()
    {
        QFETCH(QString, cell);
        QFETCH(int, bytes);
        const QString path = Path(u"long.xls"_s);
        QCOMPARE(Save2Excel(path, 0, {u"2"_s}, Groups({{cell}}), QString()).error, QString());
        const QList<BiffCell> cells = BiffCells(ReadAll(path));
        // Checked before cells[0] is used. It also shows that a long text is cut, not spread over
        // several cells.
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells[0].text.size(), bytes);
        // The kept text must be an unchanged beginning of the full GBK text, with no marker added
        // where it was cut.
        QCOMPARE(cells[0].text, ToGbk(cell).left(bytes));
    }

    // Sheet row 65,537 starts "_2"; each file has its own code page decision.
    void rowsBeyondOneFileContinue()
    {
        // The title row and 65,536 numbers make 65,537 rows, one more than an .xls sheet holds.
        QList<QStringList> rows{{u"群号"_s}};
        for (int i = 1; i <= 65536; ++i)
            rows.append({QString::number(i)});
        const QString path = Path(u"many.xls"_s);
        const ExportOutcome outcome = Save2Excel(path, 0, {u"2"_s}, Groups(rows), QString());
        QCOMPARE(outcome.files, (QStringList{path, Path(u"many_2.xls"_s)}));
        QVERIFY(CompletionMessage(outcome).contains(u"many_2.xls"_s));
        const QList<Cell> first = CellsOf(path);
        QCOMPARE(first.size(), 65536);
        // The title takes sheet row 0, so number 65535 is the last to fit, on row 65,535 counted
        // from 0.
        QCOMPARE(first.last(), (Cell{65535, 0, u"65535"_s}));
        QVERIFY(HasCodePage(ReadAll(path)));
        const QByteArray second = ReadAll(Path(u"many_2.xls"_s));
        // The second file starts at row 0 with the one row left over; the title is not repeated in
        // it.
        QCOMPARE(CellsOf(Path(u"many_2.xls"_s)), QList<Cell>{(Cell{0, 0, u"65536"_s})});
        // The second file holds digits only, so it has no code page record, while the first needs
        // one for its Chinese title.
        QVERIFY(second.startsWith(kBof) && !HasCodePage(second) && second.endsWith(kEof));
    }

    // An .xlsx sheet holds 1,048,576 rows: the next member starts "_2", as the plan said.
    void xlsxRowsBeyondOneFileContinue()
    {
        QList<QStringList> rows;
        rows.reserve(1048577);
        for (int i = 0; i < 1048577; ++i)
            rows.append({QString::number(100000000 + i), u"男"_s, u"25"_s});
        const GridSnapshot grid = Members(rows);
        rows.clear();
        const QString path = Path(u"many.xlsx"_s);
        const SheetExport sheets =
            SheetExport::Members(path, 0, 0, grid, QString(), kAnyone, SheetFormat::Xlsx);
        const QStringList planned = sheets.Files();
        const ExportOutcome outcome = sheets.Write();
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.files, (QStringList{path, Path(u"many_2.xlsx"_s)}));
        QCOMPARE(planned, outcome.files);
        if (!HaveSoffice())
            return;
        QTemporaryDir out;
        const QString error = ConvertToCsv({Path(u"many_2.xlsx"_s)}, out.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(ReadCsvFor(Path(u"many_2.xlsx"_s), out.path()), (QList<QStringList>{{u"101048576"_s}}));
    }

    // A sheet that fails in its second file leaves neither file, and names the one that failed.
    void secondFileFailureLeavesNothing()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"out.xls"_s);
        // An earlier export under the first file's name, to show that it survives a failure that
        // comes only with the second file.
        QVERIFY(WriteAll(path, "earlier"));
        // A folder where the second file goes: no user can make a file there.
        QVERIFY(QDir().mkpath(folder.filePath(u"out_2.xls"_s)));
        QList<QStringList> rows;
        // An .xls file takes 65,536 of the 70,000 rows, so the other 4,464 need the second file.
        for (int i = 0; i < 70000; ++i)
            rows.append({QString::number(100000000 + i), u"男"_s, u"25"_s});
        const ExportOutcome outcome = Save2Excelqq(path, 0, 0, Members(rows), QString(), kAnyone);
        QVERIFY2(outcome.error.startsWith(u"导出失败：无法创建文件“"_s +
                                          QDir::toNativeSeparators(folder.filePath(u"out_2.xls"_s))),
                 qPrintable(outcome.error));
        QVERIFY(outcome.files.isEmpty());
        // The first part fitted, yet the old content is still there: no file may be replaced while
        // another part of the same export can still fail.
        QCOMPARE(ReadAll(path), QByteArray("earlier"));
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // would show up. The folder out_2.xls is not a file and does not appear.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"out.xls"_s});
    }

    // Files the export would replace are asked about first, continuation files included; "no"
    // saves nothing. Parts of an earlier, longer export that this one does not write are named in
    // the completion message and left alone.
    void replacingFilesIsAskedFirst()
    {
        QTemporaryDir folder;
        QVERIFY(WriteAll(folder.filePath(u"m_2.xls"_s), "earlier"));
        QVERIFY(WriteAll(folder.filePath(u"m_3.xls"_s), "earlier"));
        QList<QStringList> rows;
        // One member more than a sheet holds, so the job writes m.xls and m_2.xls but has no use
        // for m_3.xls.
        for (int i = 0; i < 65537; ++i)
            rows.append({QString::number(100000000 + i), u"男"_s, u"25"_s});
        ExportJob job;
        job.path = folder.filePath(u"m.xls"_s);
        job.format = ExportFormat::Xls;
        job.mode = ExportMode::Numbers;
        job.filter = {u"所有"_s, u"1"_s, u"200"_s};
        job.grid = Members(rows);
        QList<QStringList> asked;
        // The callback gets the existing files and its answer decides whether to go on. A refusal
        // returns no message at all, which sets it apart from success and failure, where there is
        // text to show.
        const std::optional<QString> refused = RunAskedExport(job, [&](const QStringList& existing) {
            asked.append(existing);
            return false;
        });
        QVERIFY(!refused);
        // Asked once, and only about m_2.xls: m.xls does not exist yet and m_3.xls is not going to
        // be written.
        QCOMPARE(asked, QList<QStringList>{{folder.filePath(u"m_2.xls"_s)}});
        QVERIFY(!QFileInfo::exists(job.path));
        QCOMPARE(ReadAll(folder.filePath(u"m_2.xls"_s)), QByteArray("earlier"));

        // The same job runs again with the answer "yes", so a refusal must leave the job fit for
        // use.
        const std::optional<QString> done = RunAskedExport(job, [](const QStringList&) { return true; });
        QCOMPARE(done.value_or(QString()),
                 u"导出成功。\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的m_2.xls中。"
                 u"\n同一文件夹中的m_3.xls是以前导出的，这次没有写入，也没有删除。"_s);
        // The member at index 65,536 is the first that no longer fits: 100000000 + 65536 =
        // 100065536.
        QCOMPARE(CellsOf(folder.filePath(u"m_2.xls"_s)), QList<Cell>{(Cell{0, 0, u"100065536"_s})});
        QCOMPARE(ReadAll(folder.filePath(u"m_3.xls"_s)), QByteArray("earlier"));

        // Nothing there: no question.
        job.path = folder.filePath(u"n.xls"_s);
        const std::optional<QString> fresh = RunAskedExport(job, [&](const QStringList&) {
            // QFAIL contains a plain return, which a lambda returning bool does not allow, so the
            // failure is recorded through qFail and a value is returned by hand.
            QTest::qFail("asked with nothing to replace", __FILE__, __LINE__);
            return false;
        });
        QVERIFY(fresh);
    }

    // Members whose age is not a number are left out and counted; a bound that is not a number
    // saves nothing.
    void memberRowsThatCannotBeCompared_data()
    {
        QTest::addColumn<SheetFormat>("format");
        QTest::newRow("xls") << SheetFormat::Xls;
        QTest::newRow("xlsx") << SheetFormat::Xlsx;
    }
    void memberRowsThatCannotBeCompared()
    {
        QFETCH(SheetFormat, format);
        // Members 12 and 13 have ages that are not numbers, "?" and an empty text, while 11 and 14
        // can be compared.
        const GridSnapshot grid = Members({{u"11"_s, u"男"_s, u"20"_s},
                                           {u"12"_s, u"女"_s, u"?"_s},
                                           {u"13"_s, u"男"_s, u""_s},
                                           {u"14"_s, u"男"_s, u"40"_s}});
        const QString path = Path(format == SheetFormat::Xls ? u"skip.xls"_s : u"skip.xlsx"_s);
        const ExportOutcome outcome = Save2Excelqq(path, 0, 0, grid, u"@qq.com"_s, kAnyone, format);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.skippedMembers, 2);
        // Only the first skipped row is named. Member 12 is the second member, hence 2.
        QCOMPARE(outcome.firstSkippedRow, 2);
        // Member 14 moves up to sheet row 1. Skipped members leave no gap, unlike the empty rows
        // of a group grid.
        if (format == SheetFormat::Xls)
            QCOMPARE(CellsOf(path), (QList<Cell>{{0, 0, u"11@qq.com"_s}, {1, 0, u"14@qq.com"_s}}));

        // The good file has to go first, or it would still be in the folder when the check at the
        // end looks for leftovers. The removal also fails if the export made no file.
        QVERIFY(QFile::remove(path));
        const ExportOutcome bad =
            Save2Excelqq(path, 0, 0, grid, QString(), MemberFilter({u"所有"_s, u"1"_s, u"x"_s}), format);
        // A bad bound stops the whole export, whereas a bad age costs only that member. The
        // message quotes both bounds as they were given.
        QVERIFY(bad.error.contains(u"年龄段“1”至“x”不是整数"_s));
        QVERIFY(bad.files.isEmpty());
        // m_dir also holds the files of other tests, so only names with "skip" in them count.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"skip"_s), QStringList());
    }

    // A file that cannot be made or written is named with the reason; nothing half-written
    // stays, and an earlier file of that name is kept as it was.
    void failuresLeaveNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("reason");
        // Each of the three writers is tried against both failures, which makes six rows.
        for (const char* name : {"out.txt", "out.xls", "out.xlsx"}) {
            QTest::addRow("%s, no such folder", name) << QString::fromLatin1(name) << false << u"不存在"_s;
            QTest::addRow("%s, write fails", name) << QString::fromLatin1(name) << true << u"出错"_s;
        }
    }
    void failuresLeaveNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(bool, diskFull);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        // The folder "missing" is not created, so the file cannot be made there.
        const QString path = diskFull ? folder.filePath(name) : folder.filePath(u"missing/"_s + name);
        if (diskFull) {
            // The file is closed at the end of this block, so its content is on disk before the
            // size limit applies.
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        QList<QStringList> rows;
        // Enough rows to pass the 100,000-byte limit: the nine-digit numbers alone are 540,000
        // bytes as plain text. It also stays below 65,536, so a single file is involved.
        for (int i = 0; i < 60000; ++i)
            rows.append({QString::number(100000000 + i), u"男"_s, u"25"_s});
        const GridSnapshot grid = Members(rows);
        ExportOutcome outcome;
        {
            // The limit exists only inside this block. It must be lifted before the checks below,
            // whose own output could otherwise run into it.
            std::unique_ptr<FileSizeLimit> limit =
                diskFull ? std::make_unique<FileSizeLimit>(100000) : nullptr;
            if (name.endsWith(u".txt"))
                outcome = SaveMemberText(path, grid, kAnyone, QString());
            else
                outcome = Save2Excelqq(path, 0, 0, grid, QString(), kAnyone,
                                       name.endsWith(u".xlsx") ? SheetFormat::Xlsx : SheetFormat::Xls);
        }
        QVERIFY2(outcome.error.startsWith(u"导出失败"_s), qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(QDir::toNativeSeparators(path)), qPrintable(outcome.error));
        QVERIFY2(outcome.error.contains(reason), qPrintable(outcome.error));
        QVERIFY(outcome.files.isEmpty());
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // After a failed write the earlier file must be the only one left, with no temporary file
        // beside it. With the missing folder, no file may have turned up in its parent.
        QCOMPARE(left, diskFull ? QStringList{name} : QStringList());
        if (diskFull)
            QCOMPARE(ReadAll(path), QByteArray("earlier"));
    }

    // Both kinds of spreadsheet as LibreOffice opens them: Chinese intact, cells in place.
    void libreOfficeReadsBothKinds()
    {
        if (!HaveSoffice())
            QSKIP("LibreOffice (soffice) is not installed; scripts/setup.sh installs libreoffice-calc-nogui");
        // Groups without a name or an introduction keep every cell in its column.
        const QList<QStringList> groups{{u"群号"_s, u"群名称"_s, u"群简介"_s},
                                        {u"1001"_s, u"股票,交流"_s, u"欢迎\"新人\""_s},
                                        {u"1002"_s, u"牛股"_s, QString(40000, u'长')},
                                        {u"3101002"_s, u"无简介"_s, u""_s},
                                        {u"3101003"_s, u""_s, u"无名"_s},
                                        {u"3101004"_s, u"短线"_s, u"欢迎"_s}};
        QStringList files;
        // The same grid goes through both writers, so the checks below can use one set of expected
        // cells.
        for (const auto& [name, format] : {std::pair{u"groups-xls.xls"_s, SheetFormat::Xls},
                                           std::pair{u"groups-xlsx.xlsx"_s, SheetFormat::Xlsx}}) {
            files.append(Path(name));
            QCOMPARE(Save2Excel(files.last(), 2, {u"2"_s, u"3"_s, u"4"_s}, Groups(groups), QString(), format)
                         .error,
                     QString());
        }
        // A sheet with nothing but a title row, its two columns in reverse order, must open as
        // well.
        files.append(Path(u"title.xlsx"_s));
        QCOMPARE(Save2Excel(files.last(), 1, {u"3"_s, u"2"_s}, Groups(groups.mid(0, 1)), QString(),
                            SheetFormat::Xlsx)
                     .error,
                 QString());
        QTemporaryDir out;
        const QString error = ConvertToCsv(files, out.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Only the first two files hold the full grid; the title-only one is checked at the end.
        for (const QString& file : files.mid(0, 2)) {
            const QList<QStringList> cells = ReadCsvFor(file, out.path());
            QCOMPARE(cells.size(), 6);
            QCOMPARE(cells[0], groups[0]);
            QCOMPARE(cells[1], groups[1]);
            QCOMPARE(cells[2].mid(0, 2), groups[2].mid(0, 2));
            // .xls keeps 65,527 bytes of a cell, .xlsx 32,767 characters.
            QCOMPARE(cells[2].value(2), QString(file.endsWith(u".xls") ? 32763 : 32767, u'长'));
            // These groups lack an introduction, a name, or neither. A neighbour moving into the
            // empty place would show here.
            for (int row = 3; row < 6; ++row) {
                // value() gives an empty text when the row read back is shorter than three cells,
                // so a missing last cell counts as empty instead of going out of range.
                for (int column = 0; column < 3; ++column)
                    QCOMPARE(cells[row].value(column), groups[row][column]);
            }
        }
        QCOMPARE(ReadCsvFor(files[2], out.path()), (QList<QStringList>{{u"群名称"_s, u"群号"_s}}));
    }
};

QTEST_GUILESS_MAIN(ExportSheetTest)
#include "ExportSheetTest.moc"
