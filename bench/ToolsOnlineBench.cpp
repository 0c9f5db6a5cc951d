// The online check of 1,000 numbers against dovetrail-server answering every presence request
// after 20 ms: through the window (ten workers, a progress step per request), through
// `mirrowby-lists online` as a whole process, and as the anchor ten plain threads of HTTP GETs in
// this process. Ten requests in flight make 100 rounds of 20 ms, 2.0 s at best. Also when the
// window shows its first online number, and how many new connections the kernel turned away
// because the server's queue of them was full (each such costs a 1 s wait).
//
//   bench_tools_online [NUMBERS [DELAY_MS]]     defaults: 1000 numbers, 20 ms

#include "bench/BenchProbes.h"
#include "service/HttpClient.h"
#include "service/WorkerThread.h"
#include "tests/support/ListFiles.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tools/OnlineCheck.h"
#include "tools/Tqqjz.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Ten threads, each asking its slice one request after another; seconds.
double PlainThreads(const QString& urlPrefix, const QStringList& numbers)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (const OnlineSlice& slice : OnlineCheckSlices(numbers.size())) {
        threads.emplace_back([&, slice] {
            CurlSessionHttpClient http;
            for (qsizetype i = slice.first; i < slice.end; ++i) {
                try {
                    http.Get(PresenceUrl(urlPrefix, numbers[i]));
                } catch (const TransportError&) {
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return clock.nsecsElapsed() / 1e9;
}

struct WindowRun
{
    double seconds = 0;
    double firstOnline = -1; // when the first online number was shown
    int shown = 0;
};

WindowRun Window(const QStringList& numbers)
{
    TFormqqjz window;
    window.show();
    window.sMemo1->setPlainText(numbers.join(u'\n'));
    window.sMemo1MouseMove();
    WindowRun run;
    QElapsedTimer clock;
    QObject::connect(window.sMemo2, &QPlainTextEdit::textChanged, &window, [&] {
        if (run.firstOnline < 0)
            run.firstOnline = clock.nsecsElapsed() / 1e9;
    });
    clock.start();
    window.sButton1->click();
    RunEventsUntil(
        [&] { return window.sProgressBar1->value() >= numbers.size() && WorkerThread::LiveCount() == 0; });
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.shown = int(OnlineCheckLines(window.sMemo2->toPlainText()).size());
    return run;
}

// Connections the kernel turned away because the server's queue of new connections was full
// (each costs the client a second before it tries again); -1 when unknown.
qint64 ListenOverflows()
{
    QFile netstat(u"/proc/net/netstat"_s);
    if (!netstat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        const QList<QByteArray> names = lines[i].split(' ');
        const QList<QByteArray> values = lines[i + 1].split(' ');
        const qsizetype at = names.indexOf("ListenOverflows");
        if (names.value(0) == "TcpExt:" && at > 0)
            return values.value(at).toLongLong();
    }
    return -1;
}

double Command(const QString& file)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStringLiteral(MIRROWBY_BIN_DIR "/mirrowby-lists"), {u"online"_s, file});
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "mirrowby-lists: %s\n", process.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int count = arguments.value(1, u"1000"_s).toInt();
    const int delay = arguments.value(2, u"20"_s).toInt();

    TestEnvironment env;
    ServerProcess server(QStringLiteral(MIRROWBY_BIN_DIR), env.Path(u"data.sqlite"_s),
                         env.Path(u"server.log"_s));
    if (!server.Start({u"--quiet"_s, u"--fault"_s, u"getonline:delay=%1"_s.arg(delay)})) {
        std::fprintf(stderr, "dovetrail-server: %s\n", qPrintable(server.Error()));
        return 1;
    }
    env.SetSetting(u"service/presence_endpoint"_s, server.Origin());
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(QString::number(123456789 + 7 * i));
    const QString file = env.Path(u"numbers.txt"_s);
    WriteListFile(file, numbers.join(u"\r\n"_s).toLatin1());
    const QString urlPrefix = PresenceUrlPrefix(server.Origin());
    const double ideal = (count + kOnlineCheckWorkers - 1) / kOnlineCheckWorkers * delay / 1000.0;

    std::printf("online check: %d numbers, presence replies after %d ms, %d in flight: %.2f s at best\n",
                count, delay, kOnlineCheckWorkers, ideal);
    for (int round = 1; round <= 3; ++round) {
        const qint64 overflows = ListenOverflows();
        const double anchor = PlainThreads(urlPrefix, numbers);
        const WindowRun window = Window(numbers);
        const double command = Command(file);
        std::printf(
            "round %d: window %.2f s (%.2f x the plain threads; first online number shown after %.3f s, "
            "%d shown) | mirrowby-lists online %.2f s (%.2f x) | plain threads %.2f s | connections "
            "turned away by a full queue: %lld\n",
            round, window.seconds, window.seconds / anchor, window.firstOnline, window.shown, command,
            command / anchor, anchor, static_cast<long long>(ListenOverflows() - overflows));
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}
