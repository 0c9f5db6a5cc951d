// Exporting 1,000,000 member rows through the workspace window's button, as text, .xls and
// .xlsx: rows per second from the click to the completion message, the time the click itself
// holds the UI thread (the copy of the grid) and the longest UI stall while the file is
// written, the extra peak memory, and what the copy costs beside the text it holds. Each export
// is set against an anchor run in the same process: the same bytes written with a plain QFile
// loop and an fsync, as the export's own file is.
//   bench_export [ROWS [FORMAT...]]     FORMAT: txt, xls, xlsx (default all three)

#include "bench/BenchProbes.h"
#include "export/GridSnapshot.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TestEnvironment.h"
#include "workspace/StringGrid.h"
#include "workspace/Tmain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Forgets the peak so far: the next VmHWM is the peak from here on.
void ResetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Seconds to write `bytes` to a new file in 256 KB pieces and sync it to the disk.
double AnchorSeconds(const QByteArray& bytes, const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return -1;
    for (qsizetype at = 0; at < bytes.size(); at += 256 * 1024)
        file.write(bytes.constData() + at, std::min<qsizetype>(256 * 1024, bytes.size() - at));
    ::fsync(file.handle());
    file.close();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    QFile::remove(path);
    return seconds;
}

QByteArray ReadFiles(const QStringList& paths)
{
    QByteArray all;
    for (const QString& path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1'000'000;
    TestEnvironment env;
    ScriptedDesktop desktop;
    TformMain w;
    w.show();

    // Members as the service sends them: 9-digit numbers, both sexes, ages 18 to 67.
    size_t utf16Bytes = 0;
    size_t gbkBytes = 0;
    for (int first = 1; first <= rows; first += 1000) {
        QList<QStringList> batch;
        for (int i = first; i < first + 1000 && i <= rows; ++i) {
            batch.append({QString::number(280000000 + i), i % 3 ? u"男"_s : u"女"_s,
                          QString::number(18 + i % 50), QString::number(10480000 + i / 40)});
            for (int c = 0; c < 3; ++c) {
                utf16Bytes += size_t(batch.last()[c].size()) * 2;
                gbkBytes += size_t(batch.last()[c].size()) + (c == 1 ? 1 : 0);
            }
        }
        w.StringGrid2->AppendRows(first, batch);
    }
    QApplication::processEvents();
    std::printf("%d member rows; the copied columns hold %.1f MB as UTF-16, %.1f MB as GBK\n", rows,
                utf16Bytes / 1e6, gbkBytes / 1e6);

    // The copy alone, as the click makes it.
    std::vector<double> copyMs;
    size_t copyBytes = 0;
    double rssGrowth = 0;
    for (int run = 0; run < 5; ++run) {
        malloc_trim(0);
        const double before = StatusMegabytes("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        const GridSnapshot copy = w.StringGrid2->Snapshot(0, 3);
        copyMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        copyBytes = copy.Bytes();
        rssGrowth = StatusMegabytes("VmRSS:") - before;
    }
    std::sort(copyMs.begin(), copyMs.end());
    std::printf(
        "copy: median %.1f ms (min %.1f, max %.1f); holds %.1f MB (resident +%.1f MB): %.2fx the text as "
        "UTF-16, %.2fx as GBK\n",
        copyMs[2], copyMs[0], copyMs[4], copyBytes / 1e6, rssGrowth, double(copyBytes) / utf16Bytes,
        double(copyBytes) / gbkBytes);

    struct Format
    {
        const char* name;
        bool sheet;
        QString filter;
        QString file;
    };
    const QString folder = env.Path(u"out"_s);
    QDir().mkpath(folder);
    const QStringList chosen = app.arguments().mid(2);
    for (const Format& format : {Format{"txt", false, QString(), u"members.txt"_s},
                                 Format{"xls", true, u"*.xls"_s, u"members.xls"_s},
                                 Format{"xlsx", true, u"*.xlsx"_s, u"members.xlsx"_s}}) {
        if (!chosen.isEmpty() && !chosen.contains(QLatin1StringView(format.name)))
            continue;
        (format.sheet ? w.sRadioButton1 : w.sRadioButton2)->setChecked(true);
        const QString path = folder + u'/' + format.file;
        desktop.paths.enqueue(path);
        if (!format.filter.isEmpty())
            desktop.filters.enqueue(format.filter);
        const qsizetype messages = desktop.Messages().size();
        const double rssBefore = StatusMegabytes("VmRSS:");
        ResetPeak();
        StallProbe probe;
        QElapsedTimer clock;
        probe.Start();
        clock.start();
        w.sButton2->click();
        const qint64 clickMs = clock.elapsed();
        RunEventsUntil([&] { return desktop.Messages().size() != messages; });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const qint64 stallMs = probe.StopMs();
        const double peak = StatusMegabytes("VmHWM:") - rssBefore;

        QStringList files{path};
        for (int part = 2;
             QFileInfo::exists(folder + u"/members_%1.xls"_s.arg(part)) && format.file.endsWith(u".xls");
             ++part)
            files.append(folder + u"/members_%1.xls"_s.arg(part));
        const QByteArray bytes = ReadFiles(files);
        const double anchor = AnchorSeconds(bytes, folder + u"/anchor.bin"_s);
        std::printf(
            "%-4s %8d rows  %6.2f s  %9.0f rows/s  %6.1f MB in %lld file(s)  click %3lld ms  longest UI "
            "stall %3lld ms  peak +%6.1f MB  anchor %.3f s  ratio %.1f  (%s)\n",
            format.name, rows, seconds, rows / seconds, bytes.size() / 1e6,
            static_cast<long long>(files.size()), static_cast<long long>(clickMs),
            static_cast<long long>(stallMs), peak, anchor, seconds / anchor,
            qPrintable(desktop.MessageTexts().last().section(u'\n', 0, 0)));
        std::fflush(stdout);
        for (const QString& file : files)
            QFile::remove(file);
    }
    return 0;
}
