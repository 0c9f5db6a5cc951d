// Renders the login window, the news window, the workspace, the account windows and the number-list
// tool windows to PNG files for review:
//   app_screenshots OUTPUT_FOLDER
// Run under a real display (tests/gui/app_screenshots.sh uses Xvfb) so fonts render as users see them.

#include "tests/gui/AppFixture.h"

#include "account/TRjjs.h"
#include "account/Treg.h"
#include "account/Tsetpass.h"
#include "app/Controls.h"
#include "app/Tmessage.h"
#include "tools/DuplicateFilter.h"
#include "tools/ListSplit.h"
#include "tools/OnlineCheck.h"
#include "tools/Tcf.h"
#include "tools/Tgl.h"
#include "tools/Tqqjz.h"
#include "tools/Tsjhb.h"
#include "workspace/StringGrid.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace {

bool Save(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    window->raise();
    QTest::qWait(300); // let the window system map and paint it
    const QString path = QDir(folder).filePath(name);
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: app_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString folder = app.arguments()[1];
    QDir().mkpath(folder);
    PrepareApplication(app);

    AppRun run(QStringLiteral(
        "Mirrowby V2.0*QQ群成员提取*新版本已上线，欢迎使用。搜索速度提升，"
        "提取成员更稳定。*http://mirrowby.example/*http://mirrowby.example/video*2.0*u*8*9*10"));
    if (!run.StartConnected())
        return 1;
    run.login().Tsname->setText(QStringLiteral("demo"));
    run.login().Tspass->setText(QStringLiteral("demo123"));
    bool ok = Save(&run.login(), folder, QStringLiteral("login.png"));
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
    for (int row = 1; row <= 30; ++row)
        members.append({QString::number(283000000 + 911 * row),
                        row % 3 ? QStringLiteral("男") : QStringLiteral("女"), QString::number(18 + row),
                        QString::number(10480000 + 37 * (row % 5 + 1))});
    workspace.StringGrid2->AppendRows(1, members);
    workspace.StringGrid1->selectRow(1);
    ok = Save(&workspace, folder, QStringLiteral("workspace.png")) && ok;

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
    split.sStatusBar1->SetPanelText(0, SplitStatusText(10000000, QStringLiteral("10000"), 1000));
    ok = Save(&split, folder, QStringLiteral("cf.png")) && ok;
    TFormgl& filter = *run.windows.Formgl;
    filter.sEdit1->setText(QStringLiteral("/home/demo/号码/全部.txt"));
    filter.sStatusBar1->SetPanelText(0, FilterStatusText({10000000, 952381, 1834}));
    ok = Save(&filter, folder, QStringLiteral("gl.png")) && ok;
    return ok ? 0 : 1;
}
