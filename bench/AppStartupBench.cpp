// Process start to the login window's first paint, against a Qt hello-world that shows one
// Chinese label in the same style and font (startup_anchor), started alternately in one run.
// Both report the moment of their first paint on the machine's monotonic clock, so no polling
// blurs the figures. Medians of RUNS starts each, and their ratio.
//   bench_app_startup [RUNS]
// Offscreen by default; with QT_QPA_PLATFORM=xcb and DISPLAY set (an Xvfb started with -noreset,
// see bench/startup_xvfb.sh) both draw on that display.

#include "tests/support/ProgramProcess.h"
#include "tests/support/ScriptedService.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the start of `program` to its first paint of `window`; negative on failure.
double TimeToFirstPaint(const QString& program, const QString& window, const QString& log)
{
    QFile::remove(log);
    ProgramProcess process(program, log);
    QProcessEnvironment platform;
    platform.insert(QStringLiteral("QT_QPA_PLATFORM"),
                    qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")));
    const auto start = std::chrono::steady_clock::now().time_since_epoch();
    if (!process.Start(platform) || !process.WaitForLine({QStringLiteral("painted"), window}))
        return -1;
    for (const QStringList& line : process.Log(ProgramProcess::Paints::Kept)) {
        if (line.value(0) == u"painted" && line.value(1) == window) {
            const qint64 paintedNs = line.value(2).toLongLong();
            return double(paintedNs - std::chrono::duration_cast<std::chrono::nanoseconds>(start).count()) /
                   1e6;
        }
    }
    return -1;
}

} // namespace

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
    const QString anchor = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_anchor");

    std::vector<double> programMs;
    std::vector<double> anchorMs;
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so neither always finds the caches warmer.
        for (int side = 0; side < 2; ++side) {
            const bool programSide = (run + side) % 2 == 0;
            const QString log = env.Path(QStringLiteral("desktop-%1-%2.log").arg(run).arg(side));
            const double ms = programSide ? TimeToFirstPaint(program, QStringLiteral("TMainForm"), log)
                                          : TimeToFirstPaint(anchor, QStringLiteral("Anchor"), log);
            if (ms < 0) {
                std::fprintf(stderr, "run %d: %s was not drawn\n", run,
                             programSide ? "the login window" : "the anchor");
                return 1;
            }
            (programSide ? programMs : anchorMs).push_back(ms);
        }
    }
    const double program50 = Median(programMs);
    const double anchor50 = Median(anchorMs);
    std::printf("%s, %d runs each, process start to first paint (median):\n",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))), runs);
    std::printf("  login window  %6.1f ms (min %.1f, max %.1f)\n", program50,
                *std::min_element(programMs.begin(), programMs.end()),
                *std::max_element(programMs.begin(), programMs.end()));
    std::printf("  hello-world   %6.1f ms (min %.1f, max %.1f), one Chinese label\n", anchor50,
                *std::min_element(anchorMs.begin(), anchorMs.end()),
                *std::max_element(anchorMs.begin(), anchorMs.end()));
    std::printf("  ratio         %6.2f\n", program50 / anchor50);
    return 0;
}
