// The merge, split and duplicate-filter windows with the scripted desktop: every message and
// status text, cancelled dialogs, failures; the online check's checks that need no service; the
// layout of all four windows with the program's font; the menu that shows them.

#include "app/Startup.h"
#include "service/WorkerThread.h"
#include "tests/gui/AppFixture.h"
#include "tests/support/ListFiles.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "tools/DuplicateFilter.h"
#include "tools/LineList.h"
#include "tools/ListSplit.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "ui/Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString kNotice = u"提示"_s;
const QString kError = u"错误"_s;

// One message box cut down to the two strings the tests compare, so that a whole run of messages
// can be checked with a single QCOMPARE.
struct Shown
{
    QString text;
    QString caption;
};

// Keeps the order in which the desktop recorded the messages. Comparing the result with a list
// therefore also checks their number: an extra or a repeated message fails the test as surely as a
// wrong text.
QList<Shown> Messages(const ScriptedDesktop& desktop)
{
    QList<Shown> shown;
    for (const ScriptedDesktop::Call& call : desktop.Messages())
        shown.append({call.text, call.caption});
    return shown;
}

// QCOMPARE on two QList<Shown> compares element by element and needs this operator.
bool operator==(const Shown& a, const Shown& b)
{
    return a.text == b.text && a.caption == b.caption;
}

// Qt Test finds this by argument-dependent lookup and prints a mismatching element with it, as
// "caption | text". The returned buffer is allocated, and Qt Test frees it.
char* toString(const Shown& shown)
{
    return QTest::toString(shown.caption + u" | "_s + shown.text);
}

// The button's clicked handlers run before this returns, so a test may check their direct effects
// on the next line. Work handed to a worker thread needs WaitForWorkers() first. A disabled button
// ignores the click.
void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Every text of `window` fits its control with the font in use.
void CheckTextsFit(QWidget* window)
{
    // A failed QVERIFY2 in here returns from this helper only. The test is marked as failed, but
    // the caller's loop goes on to the next window.
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() +
                           (label->frameWidth() + label->indent()) * 2;
        QVERIFY2(needed <= label->width(), qPrintable(label->objectName() + u": "_s + label->text()));
    }
    // A button must be at least 12 pixels wider than its bare text: a text measuring 60 needs a
    // width of 72.
    for (const QPushButton* button : window->findChildren<QPushButton*>()) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 12;
        QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
    }
    // geometry() is in the coordinates of the parent, so it can be compared with the window's
    // rectangle for direct children only. Deeper descendants would be measured against the wrong
    // origin.
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(window->rect().contains(child->geometry()), qPrintable(child->objectName()));
}

} // namespace

// Qt Test runs initTestCase() first and then each private slot, calling a slot once per row where
// a slot of the same name with _data exists. The tests share m_dir, which is deleted with the
// object, so each needs file names of its own there. The names "no-such-folder" and "missing.txt"
// must stay unused in it, because several tests rely on their absence. Tests with data rows make a
// temporary folder per row instead.
class ToolsWindowsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Only builds the name and creates nothing, which is why it also serves for paths that must
    // not exist.
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // A new empty folder for one test.
    QString Folder(const QString& name) const
    {
        // mkpath() also succeeds when the folder is already there, so the folder is new and empty
        // only as long as no two tests pass the same name.
        QDir(m_dir.path()).mkpath(name);
        return Path(name);
    }
    // The macro runs the event loop between its polls, so events posted to the windows are
    // delivered while it waits; a blocking wait would hold them back. After 60 seconds it fails
    // the test, but returns from this helper only.
    static void WaitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(WorkerThread::LiveCount(), 0, 60000); }

private slots:
    void initTestCase()
    {
        PrepareApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        // QFontInfo tells the font really in use, not the one asked for. A missing font that was
        // silently replaced is noticed here, before layouts() measures any text with it.
        QCOMPARE(QFontInfo(QApplication::font()).family(), u"WenQuanYi Micro Hei"_s);
    }

    void layouts()
    {
        TFormqqjz online;
        TFormsjhb merge;
        TFormcf split;
        TFormgl filter;
        QCOMPARE(online.windowTitle(), u"批量检测在线QQ号码(免费)"_s);
        QCOMPARE(merge.windowTitle(), u"数据合并(免费)"_s);
        QCOMPARE(split.windowTitle(), u"数据拆分(免费)"_s);
        QCOMPARE(filter.windowTitle(), u"过滤重复(免费)"_s);
        for (QWidget* window : std::initializer_list<QWidget*>{&online, &merge, &split, &filter}) {
            QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
            // Equal minimum and maximum sizes mean that the user cannot enlarge the window, so a
            // text too long for its control would stay cut off.
            QCOMPARE(window->minimumSize(), window->maximumSize());
            window->show();
        }
        QCOMPARE(online.sLabel1->text(), u"准备就绪："_s);
        QCOMPARE(online.sLabel2->text(), u"待检测的QQ号码：0个"_s);
        QCOMPARE(online.sLabel3->text(), u"已检测出在线QQ：0个"_s);
        QCOMPARE(online.sProgressBar1->value(), 0);
        QCOMPARE(merge.sStatusBar1->PanelText(0), u"待合并文件：0个"_s);
        QCOMPARE(merge.sStatusBar1->PanelText(1), u"成功合并：0条数据"_s);
        QCOMPARE(split.sEdit2->text(), u"10000"_s);
        QCOMPARE(split.sStatusBar1->PanelText(0),
                 u"原文件共有0条数据,按每个文件0条保存，成功保存至0个文件中"_s);
        QCOMPARE(filter.sStatusBar1->PanelText(0), u"待过滤数据：0条，成功删除重复数据：0条"_s);

        // The longest texts a run of millions of lines brings still fit.
        online.sLabel2->setText(u"待检测的QQ号码：10000000个"_s);
        online.sLabel3->setText(u"已检测出在线QQ：10000000个"_s);
        online.sLabel4->setText(UncheckedNumbersText(10000000));
        merge.sStatusBar1->SetPanelText(0, u"待合并文件：100000个"_s);
        merge.sStatusBar1->SetPanelText(1, u"成功合并：1000000000条数据"_s);
        // The numbers belong together: 100000000 lines at 10000 a file make 10000 files.
        split.sStatusBar1->SetPanelText(0, SplitStatusText(100000000, u"10000"_s, 10000));
        filter.sStatusBar1->SetPanelText(0, FilterStatusText({100000000, 10000000, 999999}));
        for (QWidget* window : std::initializer_list<QWidget*>{&online, &merge, &split, &filter})
            CheckTextsFit(window);
    }

    void menuShowsTheToolWindows()
    {
        AppRun run;
        QVERIFY(run.Start());
        const ProgramWindows& w = run.windows;
        const std::initializer_list<QWidget*> tools{w.Formqqjz.get(), w.Formsjhb.get(), w.Formcf.get(),
                                                    w.Formgl.get()};
        // All four windows must exist right after the start, and none may show before its menu
        // item is used.
        for (QWidget* tool : tools)
            QVERIFY(tool && !tool->isVisible());
        // The menu handlers are called directly. Visibility is checked after the fourth call, so
        // the test does not tell which handler opens which window.
        run.workspace().N1Click();
        run.workspace().N6Click();
        run.workspace().N7Click();
        run.workspace().N8Click();
        for (QWidget* tool : tools)
            QVERIFY(tool->isVisible());
    }

    void mergeMessages()
    {
        ScriptedDesktop desktop;
        TFormsjhb window;
        // The folder field is still empty here, which gets a message different from that for a
        // folder without lists.
        Click(window.sButton2);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"请选择存放txt文本的目录！"_s, kNotice}}));
        QCOMPARE(window.sStatusBar1->PanelText(0), u"待合并文件：0个"_s);

        desktop.Clear();
        // A marker text: finding the count of 0 afterwards proves that the click rewrote the panel
        // and did not just leave the text of the first attempt.
        window.sStatusBar1->SetPanelText(0, u"x"_s);
        // A folder that does not exist is reported like one that holds no txt file.
        window.sEdit1->setText(Path(u"no-such-folder"_s));
        Click(window.sButton2);
        QCOMPARE(window.sStatusBar1->PanelText(0), u"待合并文件：0个"_s);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"该目录没有要合并的txt文本文件！"_s, kNotice}}));
        QVERIFY(desktop.CallsOf(u"save"_s).isEmpty());
    }

    void merges_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: the save dialog is cancelled
        QTest::addColumn<QString>("written");
        QTest::newRow("name without extension") << "merged"
                                                << "merged.txt";
        // The extension is recognised whatever its case and replaced, so "ALL.TXT" becomes
        // "ALL.txt" and not "ALL.TXT.txt". The target lies in the folder being merged, yet the
        // count must stay at two files and the result must not contain itself.
        QTest::newRow("upper-case extension, inside the folder") << "lists/ALL.TXT"
                                                                 << "lists/ALL.txt";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void merges()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"lists"_s);
        // The first list has CRLF line ends and none after its last line, the second has bare LF.
        // The merge must keep "3" and "4" apart and end every line with CRLF, which gives 3 + 2 =
        // 5 lines.
        QVERIFY(WriteListFile(folder + u"/a.txt"_s, "1\r\n2\r\n3"));
        QVERIFY(WriteListFile(folder + u"/b.txt"_s, "4\n5\n"));
        ScriptedDesktop desktop;
        // An empty path in the queue makes the scripted dialog answer as if it had been cancelled.
        desktop.paths.enqueue(chosen.isEmpty() ? QString() : dir.filePath(chosen));
        TFormsjhb window;
        window.sEdit1->setText(folder);
        Click(window.sButton2);
        QCOMPARE(desktop.CallsOf(u"save"_s).size(), 1);
        QCOMPARE(desktop.CallsOf(u"save"_s)[0].caption, u"*.txt (*.txt)"_s);
        QCOMPARE(window.sStatusBar1->PanelText(0), u"待合并文件：2个"_s);
        // Listed after the click, so it shows what the merge left behind: the two sources alone
        // when cancelled, and no file under the upper-case name otherwise.
        const QStringList files = QDir(folder).entryList(QDir::Files);
        if (written.isEmpty()) {
            // Nothing was merged, and nothing says it was.
            QCOMPARE(window.sStatusBar1->PanelText(1), u"成功合并：0条数据"_s);
            QVERIFY(desktop.Messages().isEmpty());
            QCOMPARE(files.size(), 2);
            return;
        }
        QCOMPARE(window.sStatusBar1->PanelText(1), u"成功合并：5条数据"_s);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"数据合并完成！"_s, kNotice}}));
        QCOMPARE(ListFileBytes(dir.filePath(written)), QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n"));
        QVERIFY(!files.contains(u"ALL.TXT"_s));
    }

    // A file that cannot be read or written ends the merge with a message naming it.
    void mergeFailures()
    {
        const QString folder = Folder(u"merge-failures"_s);
        QVERIFY(WriteListFile(folder + u"/a.txt"_s, "1\r\n"));
        ScriptedDesktop desktop;
        TFormsjhb window;
        window.sEdit1->setText(folder);
        // The parent folder is missing, so opening the file fails for root as well, whom mere
        // permissions would not stop.
        const QString unwritable = Path(u"no-such-folder/out.txt"_s);
        desktop.paths.enqueue(unwritable);
        Click(window.sButton2);
        QCOMPARE(desktop.Messages().size(), 1);
        QCOMPARE(desktop.Messages()[0].caption, kError);
        // Only the start of the message is compared; what follows the colon is left open.
        QVERIFY(desktop.Messages()[0].text.startsWith(u"无法写入文件“"_s + unwritable + u"”："_s));
        QCOMPARE(window.sStatusBar1->PanelText(1), u"成功合并：0条数据"_s);

        desktop.Clear();
        // A file that every user, root too, gets a read error from.
        const QString unreadable = folder + u"/b.txt"_s;
        // This link leads to something that counts as a regular file, so it is not passed over
        // like a pipe or a device. Reading it from the start fails because nothing is mapped at
        // address 0.
        QVERIFY(QFile::link(u"/proc/self/mem"_s, unreadable));
        Click(window.sButton2);
        QCOMPARE(window.sStatusBar1->PanelText(0), u"待合并文件：2个"_s);
        QCOMPARE(desktop.Messages().size(), 1);
        QVERIFY(desktop.Messages()[0].text.startsWith(u"无法读取文件“"_s + unreadable + u"”："_s));
        // The sources are read before the save dialog opens, so a read error spares the user the
        // choice of a target.
        QVERIFY(desktop.CallsOf(u"save"_s).isEmpty());
        QCOMPARE(window.sStatusBar1->PanelText(1), u"成功合并：0条数据"_s);
    }

    // A link to a pipe would hold the merge for ever, a link to a device bring endless bytes:
    // both are passed over and counted in the message.
    void mergePassesOverSpecialFiles()
    {
        const QString folder = Folder(u"merge-special"_s);
        QVERIFY(WriteListFile(folder + u"/a.txt"_s, "1\r\n"));
        const QByteArray pipe = QFile::encodeName(folder + u"/pipe"_s);
        // The pipe itself has no .txt extension and is not counted. The two items in the message
        // are the links b.txt and c.txt.
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        QVERIFY(QFile::link(folder + u"/pipe"_s, folder + u"/b.txt"_s));
        QVERIFY(QFile::link(u"/dev/urandom"_s, folder + u"/c.txt"_s));
        ScriptedDesktop desktop;
        desktop.paths.enqueue(Path(u"merged-special.txt"_s));
        TFormsjhb window;
        window.sEdit1->setText(folder);
        Click(window.sButton2);
        QCOMPARE(window.sStatusBar1->PanelText(0), u"待合并文件：1个"_s);
        QCOMPARE(
            Messages(desktop),
            (QList<Shown>{{u"数据合并完成！\n另有2个项目不是普通文件（管道、设备或无效的链接），未合并。"_s,
                           kNotice}}));
        QCOMPARE(ListFileBytes(Path(u"merged-special.txt"_s)), QByteArray("1\r\n"));
    }

    void chooseDialogs()
    {
        ScriptedDesktop desktop;
        TFormsjhb merge;
        TFormcf split;
        TFormgl filter;
        // The scripted dialogs take these answers in the order queued, so the order has to match
        // the four clicks below.
        for (const QString& path : {u"/data/lists"_s, u"/data/a.txt"_s, u"/data/out"_s, u"/data/b.txt"_s})
            desktop.paths.enqueue(path);
        Click(merge.sButton1);
        Click(split.sButton1);
        Click(split.sButton4);
        Click(filter.sButton1);
        QCOMPARE(merge.sEdit1->text(), u"/data/lists"_s);
        QCOMPARE(split.sEdit1->text(), u"/data/a.txt"_s);
        QCOMPARE(split.sEdit3->text(), u"/data/out"_s);
        QCOMPARE(filter.sEdit1->text(), u"/data/b.txt"_s);
        // A copy taken before the second round of clicks, so the count of four covers the first
        // round only. The queue is empty from here on, which the dialogs treat as cancelled.
        const QList<ScriptedDesktop::Call> calls = desktop.calls;
        QCOMPARE(calls.size(), 4);
        QCOMPARE(calls[0].kind, u"folder"_s);
        QCOMPARE(calls[0].text, u"请选择文件夹:"_s);
        QCOMPARE(calls[1].kind, u"open"_s);
        QCOMPARE(calls[1].caption, u"*.txt (*.txt)"_s);
        QCOMPARE(calls[2].kind, u"folder"_s);
        QCOMPARE(calls[2].text, u"请选择文件夹:"_s);
        QCOMPARE(calls[3].kind, u"open"_s);
        // Cancelled: the fields keep what they hold.
        Click(merge.sButton1);
        Click(split.sButton1);
        Click(split.sButton4);
        Click(filter.sButton1);
        QCOMPARE(merge.sEdit1->text(), u"/data/lists"_s);
        QCOMPARE(split.sEdit1->text(), u"/data/a.txt"_s);
        QCOMPARE(split.sEdit3->text(), u"/data/out"_s);
        QCOMPARE(filter.sEdit1->text(), u"/data/b.txt"_s);
        // The cursor may be restored by a later event, so if it is still overridden the event loop
        // gets time to run before this counts as a failure.
        QVERIFY(QApplication::overrideCursor() == nullptr ||
                QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }));
    }

    // Each check of the split in order; nothing is written and the status stays on a refusal.
    void splitRefusals_data()
    {
        QTest::addColumn<bool>("source");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        // Each row also breaks the checks that come after the one it names: here the folder is
        // missing and the size is invalid too. Only the expected message may appear, which fixes
        // the order of the checks.
        QTest::newRow("no source") << false << false << "abc" << u"要拆分的文件不存在，请选择要拆分的文件！"_s
                                   << kNotice;
        QTest::newRow("no folder") << true << false << "abc"
                                   << u"保存拆分文件的目录不存在，请选择保存目录！"_s << kNotice;
        QTest::newRow("not a number")
            << true << true << "abc" << u"拆分数量“abc”不是有效的整数！"_s << kError;
        // A blank after the number is refused, while splits_data() has one before the number
        // accepted.
        QTest::newRow("blank after") << true << true << "10 " << u"拆分数量“10 ”不是有效的整数！"_s << kError;
        QTest::newRow("zero") << true << true << "0" << u"拆分数量必须大于0！"_s << kError;
        QTest::newRow("negative") << true << true << "-5" << u"拆分数量必须大于0！"_s << kError;
    }
    void splitRefusals()
    {
        QFETCH(bool, source);
        QFETCH(bool, folder);
        QFETCH(QString, size);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QTemporaryDir dir;
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        QVERIFY(WriteListFile(dir.filePath(u"source.txt"_s), "1\r\n2\r\n"));
        ScriptedDesktop desktop;
        TFormcf window;
        window.sEdit1->setText(dir.filePath(source ? u"source.txt"_s : u"missing.txt"_s));
        window.sEdit3->setText(folder ? out : dir.filePath(u"missing"_s));
        window.sEdit2->setText(size);
        window.sStatusBar1->SetPanelText(0, u"before"_s);
        Click(window.sButton2);
        QCOMPARE(Messages(desktop), (QList<Shown>{{text, caption}}));
        QCOMPARE(window.sStatusBar1->PanelText(0), u"before"_s);
        QVERIFY(QDir(out).isEmpty());
    }

    void splits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("status");
        // 25 lines make files of 10, 10 and 5. The status repeats the size as typed, so the blank
        // before it shows up in the text.
        QTest::newRow("25 by 10, blank before")
            << 25 << " 10" << u"原文件共有25条数据,按每个文件 10条保存，成功保存至3个文件中"_s;
        QTest::newRow("5 by the default")
            << 5 << "10000" << u"原文件共有5条数据,按每个文件10000条保存，成功保存至1个文件中"_s;
        // A plus sign is accepted. An empty source is no error: no file is written, and the
        // closing message still appears.
        QTest::newRow("empty source")
            << 0 << "+10" << u"原文件共有0条数据,按每个文件+10条保存，成功保存至0个文件中"_s;
    }
    void splits()
    {
        QFETCH(int, lines);
        QFETCH(QString, size);
        QFETCH(QString, status);
        QTemporaryDir dir;
        QByteArrayList all;
        for (int i = 1; i <= lines; ++i)
            all.append(QByteArray::number(10000 + i));
        // No line end follows the last line, which must be counted and saved all the same. For 0
        // lines this writes an empty file.
        QVERIFY(WriteListFile(dir.filePath(u"source.txt"_s), all.join("\r\n")));
        const QString out = dir.filePath(u"out"_s);
        QVERIFY(QDir().mkpath(out));
        ScriptedDesktop desktop;
        TFormcf window;
        window.sEdit1->setText(dir.filePath(u"source.txt"_s));
        window.sEdit3->setText(out);
        window.sEdit2->setText(size);
        Click(window.sButton2);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"数据拆分完成！"_s, kNotice}}));
        QCOMPARE(window.sStatusBar1->PanelText(0), status);
        // Each row of splits_data() needs a size that the parser accepts and that is above zero,
        // because the next line divides by it.
        const int per = ParseSplitSize(size).value_or(0);
        // Division rounded up: 25 by 10 gives 34 / 10 = 3, 5 by 10000 gives 10004 / 10000 = 1, and
        // 0 by 10 gives 9 / 10 = 0.
        const int files = (lines + per - 1) / per;
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), files);
        // File numbers start at 1. For 25 by 10 the third file is mid(20, 10), which stops at the
        // end of the list and yields the remaining 5 lines.
        for (int k = 1; k <= files; ++k)
            QCOMPARE(ListFileBytes(SplitFilePath(out, k)), CrLfLines(all.mid((k - 1) * per, per)));
    }

    void filterMissingSource()
    {
        ScriptedDesktop desktop;
        TFormgl window;
        window.sEdit1->setText(Path(u"missing.txt"_s));
        Click(window.sButton2);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"要过滤的文件不存在!"_s, kNotice}}));
        // The missing file is noticed in the click itself, before a thread is started.
        QCOMPARE(WorkerThread::LiveCount(), 0);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("chosen"); // empty: the save dialog is cancelled
        QTest::addColumn<QString>("written");
        QTest::newRow("list.TXT") << "list.TXT"
                                  << "list.txt";
        QTest::newRow("list") << "list"
                              << "list.txt";
        QTest::newRow("cancelled") << ""
                                   << "";
    }
    void filters()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        QVERIFY(WriteListFile(dir.filePath(u"source.txt"_s), "3\r\n1\r\n3\r\n2\r\n"));
        ScriptedDesktop desktop;
        desktop.paths.enqueue(chosen.isEmpty() ? QString() : dir.filePath(chosen));
        TFormgl window;
        window.sEdit1->setText(dir.filePath(u"source.txt"_s));
        window.sStatusBar1->SetPanelText(0, u"before"_s);
        Click(window.sButton2);
        QVERIFY(!window.sButton2->isEnabled()); // one filter at a time
        // The save dialog opens during this wait and not within the click, so its calls can be
        // checked only afterwards.
        WaitForWorkers();
        QVERIFY(window.sButton2->isEnabled());
        QCOMPARE(desktop.CallsOf(u"save"_s).size(), 1);
        QCOMPARE(desktop.CallsOf(u"save"_s)[0].caption, u"*.txt (*.txt)"_s);
        if (written.isEmpty()) {
            QVERIFY(desktop.Messages().isEmpty());
            QCOMPARE(window.sStatusBar1->PanelText(0), u"before"_s);
            // A cancelled run leaves no output or temporary file beside the source.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"source.txt"_s});
            return;
        }
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"过滤重复完成"_s, kNotice}}));
        // The running time differs from run to run, so only its form is checked. The counts are
        // exact: four lines read, one of them a repeated "3".
        static const QRegularExpression status(u"^待过滤数据：4条，成功删除重复数据：1条，耗时：\\d+毫秒$"_s);
        QVERIFY2(status.match(window.sStatusBar1->PanelText(0)).hasMatch(),
                 qPrintable(window.sStatusBar1->PanelText(0)));
        // The result comes out sorted and not in the order of the source: 3, 1, 3, 2 becomes 1, 2,
        // 3.
        QCOMPARE(ListFileBytes(dir.filePath(written)), QByteArray("1\r\n2\r\n3\r\n"));
    }

    void filterFailures()
    {
        ScriptedDesktop desktop;
        TFormgl window;
        window.sStatusBar1->SetPanelText(0, u"before"_s);
        const QString huge = Path(u"huge.txt"_s);
        // The file is one byte over the limit, 4294967296 against 4294967295, and both numbers
        // must appear in the message.
        QVERIFY(WriteOversizedListFile(huge, kMaxLineListFileBytes));
        window.sEdit1->setText(huge);
        Click(window.sButton2);
        WaitForWorkers();
        QVERIFY(desktop.CallsOf(u"save"_s).isEmpty());
        // Too large: the message says so, with the file, its size and the limit.
        QCOMPARE(Messages(desktop),
                 (QList<Shown>{{u"文件“"_s + huge +
                                    u"”有4294967296字节，超过了4 GiB的上限（4294967295字节），无法处理。"_s,
                                kNotice}}));

        desktop.Clear();
        QVERIFY(WriteListFile(Path(u"small.txt"_s), "1\r\n"));
        window.sEdit1->setText(Path(u"small.txt"_s));
        // The source is fine this time and the target cannot be created. This gets the general
        // error text, under the notice caption, where the merge uses the error caption.
        desktop.paths.enqueue(Path(u"no-such-folder/out.txt"_s));
        Click(window.sButton2);
        WaitForWorkers();
        QCOMPARE(Messages(desktop), (QList<Shown>{{FilterErrorText(), kNotice}}));
        QCOMPARE(window.sStatusBar1->PanelText(0), u"before"_s);
        QVERIFY(window.sButton2->isEnabled());
    }

    // Closing the window while a filter runs drops its steps: no dialog, no message.
    void filterWindowGoneMidRun()
    {
        QVERIFY(WriteListFile(Path(u"gone.txt"_s), "2\r\n1\r\n"));
        ScriptedDesktop desktop;
        auto window = std::make_unique<TFormgl>();
        window->sEdit1->setText(Path(u"gone.txt"_s));
        Click(window->sButton2);
        // The window goes before the event loop gets a turn, so whatever the worker reports back
        // finds no window. The wait that follows gives a late dialog or message the chance to show
        // up and fail the test.
        window.reset();
        WaitForWorkers();
        QVERIFY(desktop.calls.isEmpty());
    }

    void onlineCheckTooFew()
    {
        ScriptedDesktop desktop;
        TFormqqjz window;
        // Nine numbers, one below the minimum of ten. The line end after the last must not count
        // as a tenth.
        window.sMemo1->setPlainText(u"1\n2\n3\n4\n5\n6\n7\n8\n9\n"_s);
        window.sMemo2->setPlainText(u"earlier"_s);
        Click(window.sButton1);
        QCOMPARE(Messages(desktop), (QList<Shown>{{u"要检测的QQ数量太少，最少不低于10个QQ。"_s, QString()}}));
        QCOMPARE(WorkerThread::LiveCount(), 0);
        // A refused start leaves the results of an earlier check in place.
        QCOMPARE(window.sMemo2->toPlainText(), u"earlier"_s);
    }

    // A list pasted with the keyboard and started at once: the label and the bar's range follow
    // the list from the start, and the bar ends full. No presence service answers: every number
    // is said to be unchecked, none is taken for offline.
    void onlineCheckWithoutPointerOrService()
    {
        TestEnvironment env;
        // Nothing listens on the port, so connections are refused at once and the test does not
        // sit through a timeout. The setting has to be in place before the check starts.
        env.SetSetting(u"service/presence_endpoint"_s, u"http://127.0.0.1:%1/"_s.arg(ClosedLoopbackPort()));
        ScriptedDesktop desktop;
        TFormqqjz window;
        QStringList lines;
        for (int i = 0; i < 12; ++i)
            lines.append(QString::number(10000 + i));
        window.sMemo1->setFocus();
        QApplication::clipboard()->setText(lines.join(u'\n'));
        // No pointer moves over the list here, so the click on the button has to bring the label
        // and the range up to date by itself.
        window.sMemo1->paste();
        Click(window.sButton1);
        QCOMPARE(window.sLabel2->text(), u"待检测的QQ号码：12个"_s);
        QCOMPARE(window.sProgressBar1->maximum(), 12);
        WaitForWorkers();
        // Numbers that could not be checked advance the bar too; otherwise it would stop short of
        // 12 when the service is down.
        QCOMPARE(window.sProgressBar1->value(), 12);
        QCOMPARE(window.sLabel4->text(), u"有12个QQ号码未能检测"_s);
        QCOMPARE(window.sLabel3->text(), u"已检测出在线QQ：0个"_s);
        QVERIFY(desktop.calls.isEmpty());
    }

    // The label and the bar's range follow the list when the pointer moves over it.
    void onlineCheckCountsOnPointerMove()
    {
        TFormqqjz window;
        window.show();
        // The window has to be on the screen before a simulated pointer move can reach it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList lines;
        for (int i = 0; i < 25; ++i)
            lines.append(QString::number(10000 + i));
        window.sMemo1->setPlainText(lines.join(u'\n') + u'\n');
        // Setting the text alone does not update the count; the pointer move below does. The line
        // end after the last number is not counted as a 26th.
        QCOMPARE(window.sLabel2->text(), u"待检测的QQ号码：0个"_s);
        // The move goes to the viewport, since that is the widget of a text edit that receives the
        // mouse events.
        QTest::mouseMove(window.sMemo1->viewport(), QPoint(20, 20));
        QTRY_COMPARE(window.sLabel2->text(), u"待检测的QQ号码：25个"_s);
        QCOMPARE(window.sProgressBar1->maximum(), 25);
    }
};

// Creates the QApplication that initTestCase() fetches, then runs the slots. The moc file is
// included after the class because a class with Q_OBJECT declared in a .cpp file needs its
// generated code in the same file.
QTEST_MAIN(ToolsWindowsTest)
#include "ToolsWindowsTest.moc"
