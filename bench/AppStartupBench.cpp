// Process start to login window shown: the program started as users start it (offscreen here),
// timed until it reports its login window on the screen. Median of ten starts.
//   bench_app_startup [RUNS]

#include "tests/support/ProgramProcess.h"
#include "tests/support/ScriptedService.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    TestEnvironment env;
    ScriptedService service;
    service.SetReply(QStringLiteral("getinfo.asp"),
                     QStringLiteral("Mirrowby V2.0*bench*-*http://x/*http://x/v*2.0*u*8*9*10"));
    env.SetServiceHost(service.Host());
    const QString program =
        ProgramProcess::MakeCopy(env.Root(), QStringLiteral("mwbench-%1").arg(::getpid()));

    std::vector<double> millis;
    for (int run = 0; run < runs; ++run) {
        const QString log = env.Path(QStringLiteral("desktop-%1.log").arg(run));
        ProgramProcess process(program, log);
        QElapsedTimer clock;
        clock.start();
        if (!process.Start() ||
            !process.WaitForLine({QStringLiteral("shown"), QStringLiteral("TMainForm")})) {
            std::fprintf(stderr, "run %d: the login window did not come up\n", run);
            return 1;
        }
        millis.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        process.Kill();
    }
    std::vector<double> sorted = millis;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::printf("process start to login window shown, %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n",
                runs, median, sorted.front(), sorted.back());
    return 0;
}
