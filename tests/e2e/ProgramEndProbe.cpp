// The program's own start and end around one piece of work that is still waiting for the service
// when the user ends the program: a sign-up ("signup") or a group search ("search"). After the
// application object is gone it lingers for LINGER_MS before leaving main, so that the worker's
// reply arrives while nothing of the program is left to take it.
//
//   program_end_probe signup|search LINGER_MS
// Exit status 0 when the program ended normally; any crash or sanitizer report ends it otherwise.

#include "account/Treg.h"
#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/WorkerThread.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Runs `then` once no worker is left (the start-up request has been answered).
void WhenIdle(const std::function<void()>& then)
{
    if (WorkerThread::LiveCount() == 0) {
        then();
        return;
    }
    QTimer::singleShot(10, qApp, [then] { WhenIdle(then); });
}

void StartSignUp(ProgramWindows& windows)
{
    TFormreg& form = *windows.Formreg;
    form.show();
    form.sEdit1->setText(QStringLiteral("probe_user"));
    form.sEdit2->setText(QStringLiteral("probe123"));
    form.sEdit3->setText(QStringLiteral("probe123"));
    form.sEdit4->setText(QStringLiteral("答案"));
    form.sButton2Click();
    // The user gives up waiting and closes the program.
    QTimer::singleShot(300, windows.MainForm.get(), [&windows] { windows.MainForm->close(); });
}

void StartSearch(ProgramWindows& windows)
{
    TMainForm& login = *windows.MainForm;
    login.Tsname->setText(QStringLiteral("demo"));
    login.Tspass->setText(QStringLiteral("demo123"));
    login.sButton1Click();
    // Once the login has handed over, no worker is left.
    WhenIdle([&windows] {
        TformMain& work = *windows.formMain;
        const int category = work.sComboBox2->findText(QStringLiteral("商业金融"));
        work.sComboBox2->setCurrentIndex(category);
        emit work.sComboBox2->activated(category);
        work.sEdit1->setText(QStringLiteral("股票"));
        work.sBitBtn1Click();
        // The user closes the workspace while the search waits for its first page.
        QTimer::singleShot(300, &work, [&work] { work.close(); });
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: program_end_probe signup|search LINGER_MS\n");
        return 2;
    }
    const QByteArray scenario = argv[1];
    const int lingerMs = std::atoi(argv[2]);
    int code = 0;
    {
        QApplication app(argc, argv);
        PrepareApplication(app);
        ProgramWindows windows;
        if (!CreateWindows(windows))
            return 3;
        windows.MainForm->show();
        WhenIdle([&] {
            if (scenario == "signup")
                StartSignUp(windows);
            else
                StartSearch(windows);
        });
        code = app.exec();
        std::printf("live workers at the end: %d\n", WorkerThread::LiveCount());
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(lingerMs));
    return code;
}
