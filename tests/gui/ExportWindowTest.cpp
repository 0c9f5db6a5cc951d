// The workspace window's export buttons: the dialog and its filters, the file each button
// writes, the messages of the failure paths, a cancelled dialog, and exports that run while the
// user goes on working.

#include "tests/gui/AppFixture.h"

#include "export/GridSnapshot.h"
#include "service/Gbk.h"
#include "tests/support/SpreadsheetText.h"
#include "tests/unit/ExportTestGrids.h"
#include "workspace/StringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

const QString kDone = u"导出成功。"_s;
// Milliseconds, as an upper limit: the wait ends as soon as its condition holds. It is generous
// because one test exports 200000 rows several times over.
constexpr int kWait = 120000;

// The second group is unticked and has no name, and the third has no introduction. The expected
// files below still contain group 1002, so the group export does not depend on the tick.
QList<QStringList> SampleGroups()
{
    return {{u"yes"_s, u"1"_s, u"1001"_s, u"股票交流"_s, u"欢迎"_s},
            {u"no"_s, u"2"_s, u"1002"_s, u""_s, u"牛股"_s},
            {u"yes"_s, u"3"_s, u"1003"_s, u"短线"_s, u""_s}};
}

// The columns are number, sex, age and group number. The ages rise from 20 to 50, so an upper
// bound of 40 keeps the first two members and drops the last two.
QList<QStringList> SampleMembers()
{
    return {{u"20001"_s, u"男"_s, u"20"_s, u"1001"_s},
            {u"20002"_s, u"女"_s, u"33"_s, u"1001"_s},
            {u"20003"_s, u"男"_s, u"45"_s, u"1003"_s},
            {u"20004"_s, u"男"_s, u"50"_s, u"1003"_s}};
}

void Fill(StringGrid* grid, const QList<QStringList>& rows)
{
    // The extra row is the title row, so three groups make a count of 4. Setting the count also
    // removes the many empty rows the window starts with, which would otherwise be part of the
    // export.
    grid->SetRowCount(int(rows.size()) + 1);
    grid->AppendRows(1, rows);
}

QStringList TextLines(const QString& path)
{
    QStringList lines;
    // A file that cannot be read as CR LF text gives a marker line in place of an empty list, so
    // it cannot be mistaken for an empty export and the failed comparison says why.
    return ReadTextLines(path, lines) ? lines : QStringList{u"(not CR LF text)"_s};
}

QStringList CellTexts(const QString& path)
{
    QStringList texts;
    // Cell texts are stored as GBK bytes in the .xls file and decoded here. The list is flat, in
    // the order the cells are stored, and a grid cell without text adds no entry.
    for (const BiffCell& cell : BiffCells(ReadAll(path)))
        texts.append(FromGbk(cell.text));
    return texts;
}

// A folder in which no file can be made: a folder without write permission, or, for a user
// whom permissions do not stop, a folder of a file system that takes no new files.
QString ReadOnlyFolder(const QTemporaryDir& dir)
{
    const QString folder = dir.filePath(u"read-only"_s);
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The folder made above is tried first. The two system folders are for users such as root,
    // whom the missing write permission does not stop.
    for (const QString& candidate : {folder, u"/sys"_s, u"/proc"_s}) {
        QFile probe(candidate + u"/.mirrowby-probe"_s);
        // NewOnly creates the file or fails and never opens an existing one, so the remove() below
        // can delete only a probe made here. A failed open is the wanted result: this folder
        // refuses new files.
        if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return candidate;
        probe.remove();
    }
    // An empty result means that every candidate accepted a file, and the caller then skips its
    // test.
    return {};
}

} // namespace

class ExportWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // The workspace shown with the sample grids; exports then run as the user starts them.
    static bool Ready(AppRun& run)
    {
        if (!run.StartConnected())
            return false;
        TformMain& w = run.workspace();
        // Showing the window writes the titles into row 0. The group spreadsheet takes its first
        // two cells, "群号" and "群名称", from there.
        w.show();
        Fill(w.StringGrid1, SampleGroups());
        Fill(w.StringGrid2, SampleMembers());
        return true;
    }

    // Waits until enough messages have appeared and no worker thread is left. Either condition
    // alone could hold too early: no worker is alive before the first one starts, and one export
    // may report while another still runs. Questions count as messages too. More messages than
    // asked for also end the wait, so callers compare the exact number afterwards.
    static bool Finished(AppRun& run, int messages)
    {
        return QTest::qWaitFor(
            [&] { return run.desktop.Messages().size() >= messages && WorkerThread::LiveCount() == 0; },
            kWait);
    }

private slots:
    void initTestCase() { PrepareApplication(*qApp); }

    void buttonsWriteTheirFiles_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<QString>("answer");  // the name the dialog returns
        QTest::addColumn<QString>("chosen");  // the filter the user picked; empty: none picked
        QTest::addColumn<QString>("filter");  // the filter the dialog was given
        QTest::addColumn<QString>("written"); // the file the export wrote
        QTest::addColumn<QStringList>("content");
        const QString text = u"*.txt"_s;
        // Qt separates the filters of a file dialog with two semicolons, so the user can choose
        // between the two formats here, while text export offers one.
        const QString sheet = u"*.xls;;*.xlsx"_s;
        QTest::newRow("groups as text")
            << u"sButton1"_s << false << u"groups"_s << u""_s << text << u"groups.txt"_s
            << QStringList{u"1001----股票交流"_s, u"1002----"_s, u"1003----短线"_s};
        // The typed .txt gives way to .xls because a spreadsheet format is set and no filter was
        // picked. Group 1002 has no name, so "1002" is followed directly by "1003" in the cell
        // list.
        QTest::newRow("groups as xls, extension replaced")
            << u"sButton1"_s << true << u"groups.txt"_s << u""_s << sheet << u"groups.xls"_s
            << QStringList{u"群号"_s, u"群名称"_s, u"1001"_s, u"股票交流"_s, u"1002"_s, u"1003"_s, u"短线"_s};
        // An extension that does not belong to the format is replaced, not added to: numbers.dat
        // becomes numbers.txt.
        QTest::newRow("numbers as text") << u"sButton2"_s << false << u"numbers.dat"_s << u""_s << text
                                         << u"numbers.txt"_s << QStringList{u"20001"_s, u"20002"_s};
        QTest::newRow("mails as xls") << u"sButton3"_s << true << u"mails"_s << u"*.xls"_s << sheet
                                      << u"mails.xls"_s << QStringList{u"20001@qq.com"_s, u"20002@qq.com"_s};
        // The typed name has no extension, so the picked filter decides the format. The content
        // stays empty for .xlsx rows because the test checks only how such a file begins.
        QTest::newRow("mails as xlsx, picked by filter") << u"sButton3"_s << true << u"mails"_s << u"*.xlsx"_s
                                                         << sheet << u"mails.xlsx"_s << QStringList{};
        // No filter is picked, so the typed extension decides. It is recognised in capitals and
        // written in small letters.
        QTest::newRow("numbers as xlsx, picked by name")
            << u"sButton2"_s << true << u"numbers.XLSX"_s << u""_s << sheet << u"numbers.xlsx"_s
            << QStringList{};
    }
    void buttonsWriteTheirFiles()
    {
        QFETCH(QString, button);
        QFETCH(bool, spreadsheet);
        QFETCH(QString, answer);
        QFETCH(QString, chosen);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QStringList, content);
        AppRun run;
        QVERIFY(Ready(run));
        TformMain& w = run.workspace();
        w.sCheckBox2->setChecked(true);
        // Lowers the upper age bound from 200 to 40. With the lower bound left at 1, ages 20 and
        // 33 are exported and 45 and 50 are not.
        w.sEdit3->setText(u"40"_s);
        (spreadsheet ? w.sRadioButton1 : w.sRadioButton2)->setChecked(true);
        run.desktop.paths.enqueue(Path(answer));
        if (!chosen.isEmpty())
            run.desktop.filters.enqueue(chosen);
        QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
        QVERIFY(Finished(run, 1));

        const QList<ScriptedDesktop::Call> saves = run.desktop.CallsOf(u"save"_s);
        QCOMPARE(saves.size(), 1);
        // For a save call the scripted desktop keeps the filter text in the caption field, whereas
        // for a message the same field holds the window title.
        QCOMPARE(saves[0].caption, filter);
        QCOMPARE(saves[0].parent, &w);
        const QList<ScriptedDesktop::Call> messages = run.desktop.Messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].text, kDone);
        QCOMPARE(messages[0].caption, u"提示"_s);
        QCOMPARE(messages[0].parent, &w);
        const QString path = Path(written);
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // The order of these branches does not matter, as a name ending in .xlsx does not end in
        // .xls. An .xlsx file is a zip archive, and those begin with the letters PK.
        if (written.endsWith(u".txt"))
            QCOMPARE(TextLines(path), content);
        else if (written.endsWith(u".xls"))
            QCOMPARE(CellTexts(path), content);
        else
            QVERIFY(ReadAll(path).startsWith("PK"));
        // The folder is shared by the whole class, and a later test writes groups.txt and
        // mails.xlsx there too. A file left behind would bring up the replace question and upset
        // that test's message count.
        QFile::remove(path);
    }

    // The dialog does not ask about the name typed; the export asks about the file it will
    // write, after the extension rule, and "no" saves nothing.
    void replaceQuestionNamesTheFileWritten_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }
    void replaceQuestionNamesTheFileWritten()
    {
        QFETCH(bool, replace);
        QTemporaryDir dir;
        const QString written = dir.filePath(u"groups.xls"_s);
        // The existing file has the name that will be written, not the one typed below. The text
        // "earlier" shows afterwards whether the file was touched.
        QVERIFY(WriteAll(written, "earlier"));
        AppRun run;
        QVERIFY(Ready(run));
        TformMain& w = run.workspace();
        w.sRadioButton1->setChecked(true);
        run.desktop.paths.enqueue(dir.filePath(u"groups.txt"_s));
        run.desktop.answers.enqueue(replace ? Desktop::Answer::Yes : Desktop::Answer::No);
        QTest::mouseClick(w.sButton1, Qt::LeftButton);
        // The question is the first message. After "yes" the success message follows, which makes
        // 2, and after "no" the question stays the only one.
        QVERIFY(Finished(run, replace ? 2 : 1));
        const QList<ScriptedDesktop::Call> messages = run.desktop.Messages();
        QCOMPARE(messages[0].text,
                 u"文件“%1”已存在。\n要替换它吗？"_s.arg(QDir::toNativeSeparators(written)));
        QCOMPARE(messages[0].buttons, Desktop::Buttons::YesNo);
        QCOMPARE(messages[0].parent, &w);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"groups.txt"_s)));
        if (!replace) {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(ReadAll(written), QByteArray("earlier"));
            return;
        }
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1].text, kDone);
        // value(0) gives an empty string for an empty list, so a file without cells fails the
        // comparison and does not stop the program.
        QCOMPARE(CellTexts(written).value(0), u"群号"_s);
    }

    void cancelledDialogDoesNothing()
    {
        AppRun run;
        QVERIFY(Ready(run));
        TformMain& w = run.workspace();
        // No path is queued, so each dialog returns as cancelled. Three buttons in two formats
        // give the 6 save calls expected below.
        for (QPushButton* button : {w.sButton1, w.sButton2, w.sButton3}) {
            for (QRadioButton* format : {w.sRadioButton1, w.sRadioButton2}) {
                format->setChecked(true);
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QCOMPARE(run.desktop.CallsOf(u"save"_s).size(), 6);
        QCOMPARE(WorkerThread::LiveCount(), 0);
        // Runs the event loop for a moment so that a message sent late would still arrive and be
        // caught.
        QTest::qWait(50);
        QVERIFY(run.desktop.Messages().isEmpty());
    }

    // Each failure tells the user what went wrong and leaves no file behind.
    void failuresShowTheirMessage_data()
    {
        QTest::addColumn<QString>("folder"); // "read-only", "missing" or "" (a writable one)
        QTest::addColumn<QString>("lowest");
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<QString>("message"); // %1: the file
        QTest::addColumn<bool>("written");
        // Each failure is tried in both formats, as text and spreadsheet files have to report it
        // in the same words.
        for (const bool sheet : {false, true}) {
            const char* kind = sheet ? "xls" : "txt";
            // The message is compared by its beginning. What follows the colon is the reason for
            // the refusal, which can differ from system to system.
            QTest::addRow("read-only folder, %s", kind)
                << u"read-only"_s << u"1"_s << sheet << u"导出失败：无法创建文件“%1”："_s << false;
            QTest::addRow("missing folder, %s", kind)
                << u"missing"_s << u"1"_s << sheet << u"导出失败：无法创建文件“%1”：文件夹“"_s << false;
            // A bad age is not a failure of the whole export: the file is written without that
            // member, and the message gives the count and the first row concerned.
            QTest::addRow("a bad age, %s", kind)
                << u""_s << u"1"_s << sheet
                << u"导出成功。\n有1个成员的年龄不是整数，没有导出（第一个在第3行）。"_s << true;
            // The upper bound keeps its starting value of 200, which is why the message names it
            // next to the unusable lower one. Unlike a bad age, a bad bound stops the export and
            // no file is saved.
            QTest::addRow("a bad bound, %s", kind)
                << u""_s << u"一"_s << sheet << u"导出失败：年龄段“一”至“200”不是整数，文件“%1”没有保存。"_s
                << false;
        }
    }
    void failuresShowTheirMessage()
    {
        QFETCH(QString, folder);
        QFETCH(QString, lowest);
        QFETCH(bool, spreadsheet);
        QFETCH(QString, message);
        QFETCH(bool, written);
        QTemporaryDir dir;
        // Gives the folder its write permission back however the test ends, a skip or failed check
        // included. It is declared after dir, so it runs before dir removes its tree. In rows that
        // make no such folder the call changes nothing.
        const auto writable = qScopeGuard([&] {
            QFile::setPermissions(dir.filePath(u"read-only"_s),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QString where = dir.path();
        if (folder == u"read-only") {
            where = ReadOnlyFolder(dir);
            if (where.isEmpty())
                QSKIP("no folder here refuses new files");
        } else if (folder == u"missing") {
            where = dir.filePath(u"no/such/folder"_s);
        }
        const QString path = where + (spreadsheet ? u"/members.xls"_s : u"/members.txt"_s);
        AppRun run;
        QVERIFY(Ready(run));
        TformMain& w = run.workspace();
        (spreadsheet ? w.sRadioButton1 : w.sRadioButton2)->setChecked(true);
        w.sEdit2->setText(lowest);
        // Column 2 is the age, and row 3 is the third member because the title is row 0. This is
        // the "第3行" of the message. The bad age is present in every data row, so the other rows
        // also show that their failure is reported in its place.
        w.StringGrid2->SetCells(2, 3, u"x"_s);
        run.desktop.paths.enqueue(path);
        QTest::mouseClick(w.sButton2, Qt::LeftButton);
        QVERIFY(Finished(run, 1));
        const QStringList texts = run.desktop.MessageTexts();
        QCOMPARE(texts.size(), 1);
        // arg() is used only when the text has a place for the path, since the bad age message has
        // none.
        const QString expected =
            message.contains(u"%1") ? message.arg(QDir::toNativeSeparators(path)) : message;
        QVERIFY2(texts[0].startsWith(expected), qPrintable(texts[0]));
        QCOMPARE(QFileInfo::exists(path), written);
        if (folder.isEmpty()) {
            // Hidden files are listed too, so a temporary or half-written file left in the folder
            // would be found. Only the finished export may be there, or nothing at all.
            const QStringList left = QDir(where).entryList(QDir::Files | QDir::Hidden);
            QCOMPARE(left, written ? QStringList{QFileInfo(path).fileName()} : QStringList());
        }
    }

    // Nothing to export: no file is written (an earlier one stays as it was, unasked about) and a
    // message says why.
    void nothingToExport_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("spreadsheet");
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("message");
        const QString noGroups = u"群列表中没有QQ群，没有可导出的数据。"_s;
        const QString noMembers = u"成员列表中没有符合条件的QQ号码，没有可导出的数据。"_s;
        QTest::newRow("groups before a search, txt") << u"sButton1"_s << false << u"fresh"_s << noGroups;
        QTest::newRow("groups after clearing, xls") << u"sButton1"_s << true << u"cleared"_s << noGroups;
        QTest::newRow("groups, no field ticked, xls")
            << u"sButton1"_s << true << u"no field"_s
            << u"没有勾选要导出的群信息（QQ群号、群名称、群简介），没有可导出的数据。"_s;
        QTest::newRow("members, title row only, txt") << u"sButton2"_s << false << u"fresh"_s << noMembers;
        QTest::newRow("mails, none passes the filter, xls")
            << u"sButton3"_s << true << u"none passes"_s << noMembers;
        QTest::newRow("numbers, every age bad, txt") << u"sButton2"_s << false << u"bad ages"_s << noMembers;
    }
    void nothingToExport()
    {
        QFETCH(QString, button);
        QFETCH(bool, spreadsheet);
        QFETCH(QString, setUp);
        QFETCH(QString, message);
        AppRun run;
        QVERIFY(run.StartConnected());
        TformMain& w = run.workspace();
        w.show();
        if (setUp != u"fresh") {
            Fill(w.StringGrid1, SampleGroups());
            Fill(w.StringGrid2, SampleMembers());
        }
        if (setUp == u"cleared")
            w.StringGrid1->ClearDataRows();
        if (setUp == u"no field")
            w.sCheckBox1->setChecked(false);
        if (setUp == u"none passes") {
            w.sComboBox4->setEditText(u"女"_s);
            w.sEdit2->setText(u"60"_s);
        }
        if (setUp == u"bad ages") {
            for (int row = 1; row < w.StringGrid2->RowCount(); ++row)
                w.StringGrid2->SetCells(2, row, u"?"_s);
        }
        (spreadsheet ? w.sRadioButton1 : w.sRadioButton2)->setChecked(true);
        const QString path = Path(spreadsheet ? u"nothing.xls"_s : u"nothing.txt"_s);
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
        earlier.close();
        run.desktop.paths.enqueue(path);
        QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
        QVERIFY(Finished(run, 1));
        QCOMPARE(run.desktop.MessageTexts(), QStringList{message});
        QCOMPARE(ReadAll(path), QByteArray("earlier"));
        QCOMPARE(QDir(m_dir.path()).entryList({u"nothing*"_s}, QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(QFile::remove(path));
    }

    // The export works on the copy made at the click: the user may change the grids and start
    // another export at once, and each file holds what the window showed when it was asked for.
    void exportsRunWhileTheUserWorks()
    {
        AppRun run;
        QVERIFY(Ready(run));
        TformMain& w = run.workspace();
        QList<QStringList> members;
        QStringList numbers;
        for (int i = 0; i < 200000; ++i) {
            numbers.append(QString::number(300000000 + i));
            members.append(
                {numbers.last(), i % 2 ? u"男"_s : u"女"_s, QString::number(18 + i % 40), u"1001"_s});
        }
        Fill(w.StringGrid2, members);
        run.desktop.paths.enqueue(Path(u"all.txt"_s));
        QTest::mouseClick(w.sButton2, Qt::LeftButton);
        // Straight on, before that export is through: another format, then changed grids.
        w.sRadioButton1->setChecked(true);
        run.desktop.paths.enqueue(Path(u"all.xls"_s));
        QTest::mouseClick(w.sButton2, Qt::LeftButton);
        run.desktop.paths.enqueue(Path(u"mails"_s));
        run.desktop.filters.enqueue(u"*.xlsx"_s);
        QTest::mouseClick(w.sButton3, Qt::LeftButton);
        QTest::mouseClick(w.sButton8, Qt::LeftButton); // clears the group list
        w.StringGrid2->ClearDataRows();
        w.sComboBox4->setEditText(u"男"_s);
        run.desktop.paths.enqueue(Path(u"cleared.xls"_s));
        QTest::mouseClick(w.sButton2, Qt::LeftButton);
        QTest::mouseClick(w.sButton7, Qt::LeftButton); // ticks every row
        w.sRadioButton2->setChecked(true);
        run.desktop.paths.enqueue(Path(u"groups.txt"_s));
        QTest::mouseClick(w.sButton1, Qt::LeftButton);
        QCOMPARE(w.StringGrid1->Cells(0, 1), u"yes"_s);

        QVERIFY(Finished(run, 5));
        QStringList texts = run.desktop.MessageTexts();
        texts.sort();
        // The grids emptied before the last two exports: nothing to export, nothing written.
        QStringList expected{kDone, kDone,
                             kDone + u"\n数据超过一个表格的行数上限，其余的行依次保存在同一文件夹的"
                                     u"all_2.xls 至 all_4.xls中。"_s,
                             u"成员列表中没有符合条件的QQ号码，没有可导出的数据。"_s,
                             u"群列表中没有QQ群，没有可导出的数据。"_s};
        expected.sort();
        QCOMPARE(texts, expected);
        QCOMPARE(TextLines(Path(u"all.txt"_s)), numbers);
        QCOMPARE(BiffCells(ReadAll(Path(u"all.xls"_s))).size(), 65536);
        QCOMPARE(CellTexts(Path(u"all_2.xls"_s)), numbers.mid(65536, 65536));
        QCOMPARE(CellTexts(Path(u"all_4.xls"_s)), numbers.mid(3 * 65536));
        QVERIFY(!QFile::exists(Path(u"cleared.xls"_s)));
        QVERIFY(!QFile::exists(Path(u"groups.txt"_s)));
        if (!HaveSoffice())
            return; // the .xlsx is looked at by the tests that need LibreOffice
        QTemporaryDir csv;
        const QString error = ConvertToCsv({Path(u"mails.xlsx"_s)}, csv.path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<QStringList> rows = ReadCsvFor(Path(u"mails.xlsx"_s), csv.path());
        QCOMPARE(rows.size(), numbers.size());
        QCOMPARE(rows.first(), QStringList{numbers.first() + u"@qq.com"_s});
        QCOMPARE(rows.last(), QStringList{numbers.last() + u"@qq.com"_s});
    }

    // The copy holds what the grid holds, row by row, however the grid keeps its cells.
    void copyMatchesTheGrid()
    {
        StringGrid grid(5, 10);
        grid.Model().SetRow(0, {u"勾选"_s, u"ID号"_s, u"群号"_s, u"群名称"_s, u"群简介"_s});
        // The rows differ on purpose: one is full, one stops after three cells, and one has an
        // empty cell followed by a text of 5000 characters.
        grid.AppendRows(1, {{u"yes"_s, u"1"_s, u"1001"_s, u"名"_s, u"é"_s},
                            {u"yes"_s, u"2"_s, u"1002"_s},
                            {u"yes"_s, u"3"_s, u"1003"_s, u""_s, QString(5000, u'长')}});
        // A single cell in an otherwise empty row, with untouched rows before it, checks that gaps
        // are copied as empty rows and do not shift the rows after them.
        grid.SetCells(3, 7, u"lonely"_s);
        grid.SetCells(4, 12, u"beyond the row count"_s);
        // Each pair is a first column and a number of columns: 2 and 3 copy columns 2 to 4, 0 and
        // 3 copy columns 0 to 2, and 3 and 2 copy columns 3 and 4.
        for (const auto& [first, count] : {std::pair{2, 3}, std::pair{0, 3}, std::pair{3, 2}}) {
            const GridSnapshot copy = grid.Snapshot(first, count);
            QCOMPARE(copy.Rows(), grid.RowCount());
            GridSnapshot::Reader reader(copy);
            for (int row = 0; row < grid.RowCount(); ++row) {
                // The reader starts before the first row, so Next() has to be called once before
                // any cell is read.
                QVERIFY(reader.Next());
                for (int col = 0; col < 5; ++col) {
                    // The reader is asked by grid column, not by position within the copied range.
                    // Columns outside the range read as empty, even where the grid holds text.
                    const QString expected =
                        col >= first && col < first + count ? grid.Cells(col, row) : QString();
                    QCOMPARE(reader.Cell(col).toString(), expected);
                }
            }
            QVERIFY(!reader.Next());
        }
    }
};

QTEST_MAIN(ExportWindowTest)
#include "ExportWindowTest.moc"
