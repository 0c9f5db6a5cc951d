// Renders the login window, the news window, the workspace (filled by hand, then after a search and
// an extraction with the longest numbers), the account windows and the number-list tool windows to
// PNG files for review:
//   app_screenshots OUTPUT_FOLDER
// Run under a real display (tests/gui/app_screenshots.sh uses Xvfb) so fonts render as users see them.

#include "tests/gui/AppFixture.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "tools/DuplicateFilter.h"
#include "tools/ListSplit.h"
#include "tools/OnlineCheck.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "ui/Controls.h"
#include "ui/Tmessage.h"
#include "workspace/StringGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Returns whether the picture was written and prints the outcome either way. The window stays open
// afterwards.
bool Save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    window->raise();
    QTest::qWait(300); // let the window system map and paint it
    const QString path = QDir(folder).filePath(name);
    // grab() paints the widget itself into a picture, so the window frame is missing and other
    // windows lying over it do not show.
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

constexpr int kJobGroups = 40;
constexpr int kMembersPerGroup = 150;

// Ten-digit group numbers and eleven-digit QQ numbers, the longest the grids hold: pages of
// groups for every category searched, and for each group asked for its members. Searched in
// every category (23 of them), that makes 920 groups and 138,000 members: a six-digit count.
void ServeLongNumbers(ScriptedService& service)
{
    service.SetReply(QStringLiteral("getqun.asp"), [](const QStringList& fields) {
        // Field 7 is the number of groups already fetched. Offset 0 yields groups 0 to 19, offset
        // 20 yields 20 to 39, and offset 40 yields the total alone with no rows. The step of 20
        // must match the page size set in RunSearchAndExtraction.
        const int offset = fields.value(7).toInt();
        QString reply = QStringLiteral("{%1}").arg(kJobGroups);
        for (int i = offset; i < std::min(kJobGroups, offset + 20); ++i)
            reply += QStringLiteral("{%1*fgf*股票交流群%2*fgf*短线、牛股、A股讨论}")
                         .arg(3987650000LL + 37 * i)
                         .arg(i + 1);
        return reply;
    });
    service.SetReply(QStringLiteral("getqq.asp"), [](const QStringList& fields) {
        QString reply;
        // The first three fields are not group numbers; everything after them is one group each,
        // so a batch of any size is answered in one reply.
        for (const QString& group : fields.mid(3))
            for (int n = 0; n < kMembersPerGroup; ++n)
                reply += QStringLiteral("{%1,%2,%3,%4}")
                             .arg(73269926770LL + 7919LL * n + group.toLongLong() % 1000)
                             .arg(n % 3 ? 1 : 2)
                             .arg(18 + n % 50)
                             .arg(group);
        return reply;
    });
}

// The workspace as a user sees it after searching "股票" in every category and extracting the
// members of every group found.
bool RunSearchAndExtraction(AppRun& run)
{
    TformMain& workspace = run.workspace();
    // Fills in by hand what a successful login would have stored. The balances are far above the
    // 920 groups and 138,000 members of the job.
    LoginRecord.userName = QStringLiteral("demo");
    LoginRecord.passwordDigest = QStringLiteral("0123456789abcdef0123456789abcdef");
    LoginRecord.groupBalance = QStringLiteral("5000000");
    LoginRecord.memberBalance = QStringLiteral("50000000");
    LoginRecord.pageSize = 20;
    LoginRecord.batchSize = 5;
    ServeLongNumbers(run.service);
    const int category = workspace.sComboBox2->findText(QStringLiteral("不限"));
    workspace.sComboBox2->setCurrentIndex(category);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user, so
    // the signal is sent by hand.
    emit workspace.sComboBox2->activated(category);
    workspace.sEdit1->setText(QStringLiteral("股票"));
    // Waits for the worker threads as well as the two running flags, so that no thread is still at
    // work when the next click or the picture follows.
    const auto idle = [&] {
        return WorkerThread::LiveCount() == 0 && !workspace.SearchRunning() && !workspace.ExtractionRunning();
    };
    QTest::mouseClick(workspace.sBitBtn1, Qt::LeftButton);
    if (!QTest::qWaitFor(idle, 60000))
        return false;
    QTest::mouseClick(workspace.sBitBtn2, Qt::LeftButton);
    // The rows filled in by hand have nine-digit numbers such as 283000911, so eleven characters
    // in the first cell show that the extraction really replaced them. A timeout also gives false.
    return QTest::qWaitFor(idle, 300000) && workspace.StringGrid2->Cells(0, 1).size() == 11;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The count is the program name plus the folder. It is taken after QApplication has removed
    // the options that Qt handles itself, such as -platform.
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: app_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = app.arguments()[1];
    QDir().mkpath(folder);
    PrepareApplication(app);

    // The title contains V2.0, so no update is offered, and the third field is real text, so the
    // news window opens for its picture.
    AppRun run(QStringLiteral(
        "Mirrowby V2.0*QQ群成员提取*新版本已上线，欢迎使用。搜索速度提升，"
        "提取成员更稳定。*http://mirrowby.example/*http://mirrowby.example/video*2.0*u*8*9*10"));
    if (!run.StartConnected())
        return 1;
    run.login().Tsname->setText(QStringLiteral("demo"));
    run.login().Tspass->setText(QStringLiteral("demo123"));
    bool ok = Save(&run.login(), folder, QStringLiteral("login.png"));
    // ok stands last so that a failed earlier picture does not skip this one. The null test stands
    // first because the window exists only when there is news. The same order is kept below.
    ok = run.login().NewsWindow() && Save(run.login().NewsWindow(), folder, QStringLiteral("news.png")) && ok;

    TformMain& workspace = run.workspace();
    workspace.sStatusBar1->SetPanelText(0, QStringLiteral("当前用户：demo"));
    workspace.sStatusBar1->SetPanelText(1, QStringLiteral("剩余群流量：5000000"));
    workspace.sStatusBar1->SetPanelText(2, QStringLiteral("剩余成员流量：50000000"));
    QList<QStringList> groups;
    for (int row = 1; row <= 30; ++row)
        groups.append({row % 4 ? QStringLiteral("yes") : QStringLiteral("no"), QString::number(row),
                       QString::number(10480000 + 37 * row), QStringLiteral("股票交流群%1").arg(row),
                       QStringLiteral("短线、牛股、A股讨论")});
    workspace.StringGrid1->AppendRows(1, groups);
    QList<QStringList> members;
    // row % 5 + 1 runs from 1 to 5, so every member belongs to one of the first five groups listed
    // in the other grid; row 5, for example, gets group 10480037.
    for (int row = 1; row <= 30; ++row)
        members.append({QString::number(283000000 + 911 * row),
                        row % 3 ? QStringLiteral("男") : QStringLiteral("女"), QString::number(18 + row),
                        QString::number(10480000 + 37 * (row % 5 + 1))});
    workspace.StringGrid2->AppendRows(1, members);
    workspace.StringGrid1->selectRow(1);
    ok = Save(&workspace, folder, QStringLiteral("workspace.png")) && ok;
    // Must come after workspace.png, since the job replaces the rows filled in by hand. A failure
    // costs that one picture and the exit code, and the remaining windows are still drawn.
    if (RunSearchAndExtraction(run)) {
        workspace.StringGrid2->selectRow(1);
        ok = Save(&workspace, folder, QStringLiteral("workspace-job.png")) && ok;
    } else {
        std::printf("the search and extraction for workspace-job.png did not finish\n");
        ok = false;
    }

    Tfromsetpass reset;
    reset.sEdit1->setText(QStringLiteral("demo"));
    ok = Save(&reset, folder, QStringLiteral("setpass.png")) && ok;
    TFormreg signUp;
    signUp.sEdit1->setText(QStringLiteral("newuser"));
    ok = Save(&signUp, folder, QStringLiteral("reg.png")) && ok;
    TFormRjjs introduction;
    ok = Save(&introduction, folder, QStringLiteral("rjjs.png")) && ok;

    // The number-list tools, as a run over a long list leaves them.
    TFormqqjz& online = *run.windows.Formqqjz;
    // The boxes hold a few numbers while the labels show the counts of a long run. The texts come
    // from the tools' own functions, so the picture shows the real wording at its full width.
    online.sMemo1->setPlainText(QStringLiteral("283000911\n283001822\n283002733\n10480037\n10480074"));
    online.sMemo2->setPlainText(QStringLiteral("283001822\n10480074"));
    online.sLabel2->setText(PendingNumbersText(1000000));
    online.sLabel3->setText(OnlineNumbersText(333333));
    online.sProgressBar1->setValue(60);
    ok = Save(&online, folder, QStringLiteral("qqjz.png")) && ok;
    TFormsjhb& merge = *run.windows.Formsjhb;
    merge.sEdit1->setText(QStringLiteral("/home/demo/号码"));
    ok = Save(&merge, folder, QStringLiteral("sjhb.png")) && ok;
    TFormcf& split = *run.windows.Formcf;
    split.sEdit1->setText(QStringLiteral("/home/demo/号码/全部.txt"));
    split.sEdit3->setText(QStringLiteral("/home/demo/拆分"));
    // The figures agree with each other: 10,000,000 numbers at 10,000 a file make 1,000 files.
    split.sStatusBar1->SetPanelText(0, SplitStatusText(10000000, QStringLiteral("10000"), 1000));
    ok = Save(&split, folder, QStringLiteral("cf.png")) && ok;
    TFormgl& filter = *run.windows.Formgl;
    filter.sEdit1->setText(QStringLiteral("/home/demo/号码/全部.txt"));
    filter.sStatusBar1->SetPanelText(0, FilterStatusText({10000000, 952381, 1834}));
    ok = Save(&filter, folder, QStringLiteral("gl.png")) && ok;
    // Gives 1 if any picture failed, so a script can tell; a wrong command line gives 2.
    return ok ? 0 : 1;
}
