// The program from its start to an extraction that is cut off: it logs in as NAME, searches
// KEYWORDS in the category "商业金融", sub-category "行业协会", extracts the members of every
// group found, and prints "members N" on standard output whenever the member grid has grown.
// The test ends it mid-extraction with SIGKILL, or creates the file CLOSE_FILE, upon which the
// user closes the workspace and the program ends as it does for a user.
//
//   journal_probe NAME PASSWORD KEYWORDS CLOSE_FILE
// Exit status 0 when the program ended normally.

#include "app/MainLong.h"
#include "app/Startup.h"
#include "service/WorkerThread.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kPollMs = 10;

void Pick(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Runs `then` once `ready` holds, looking every few milliseconds.
void When(const std::function<bool()>& ready, const std::function<void()>& then)
{
    if (ready()) {
        then();
        return;
    }
    QTimer::singleShot(kPollMs, qApp, [ready, then] { When(ready, then); });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: journal_probe NAME PASSWORD KEYWORDS CLOSE_FILE\n");
        return 2;
    }
    int code = 0;
    {
        QApplication app(argc, argv);
        PrepareApplication(app);
        const QStringList args = app.arguments();
        const QString closeFile = args[4];
        ProgramWindows windows;
        if (!CreateWindows(windows))
            return 3;
        windows.MainForm->show();
        TformMain& work = *windows.formMain;
        When([] { return WorkerThread::LiveCount() == 0; },
             [&] {
                 windows.MainForm->Tsname->setText(args[1]);
                 windows.MainForm->Tspass->setText(args[2]);
                 windows.MainForm->sButton1Click();
                 When([&] { return !windows.MainForm->LoggingIn(); },
                      [&] {
                          Pick(work.sComboBox2, QStringLiteral("商业金融"));
                          Pick(work.sComboBox3, QStringLiteral("行业协会"));
                          work.sEdit1->setText(args[3]);
                          work.sBitBtn1Click();
                          When([&] { return !work.SearchRunning(); }, [&] { work.sBitBtn2Click(); });
                      });
             });
        int shown = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &work, [&] {
            if (work.nextMemberRow - 1 != shown) {
                shown = work.nextMemberRow - 1;
                std::printf("members %d\n", shown);
                std::fflush(stdout);
            }
            if (QFile::exists(closeFile)) {
                watch.stop();
                work.close();
            }
        });
        watch.start(kPollMs);
        code = app.exec();
    }
    // As the program does: a worker still waiting for its reply is not waited for.
    std::fflush(nullptr);
    std::_Exit(code);
}
