// The INI reader on category files far larger than the one the program carries: one section of
// 10,000 and one of 40,000 entries, read by GbkIniFile::Load, and read again with every entry's
// value looked up by name as the server's category table does. The anchor, timed in the same run,
// reads the same file's bytes, decodes them and splits them into trimmed lines: the least any
// reader must do. A reader that compares each name with every earlier one would grow both ratios
// about fourfold from 10,000 to 40,000 entries; a linear one keeps them well below that.
//   bench_workspace_ini [RUNS]   (median of RUNS runs each, default 5)

#include "service/Gbk.h"
#include "service/IniReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One section of `entries` names that differ only in their number, each with its own id.
QByteArray CategoryText(int entries)
{
    QString text = QStringLiteral("[all]\r\n不限=0\r\n[19]\r\n不限=0\r\n");
    for (int i = 1; i <= entries; ++i)
        text += QStringLiteral("股票交流%1=%2\r\n").arg(i).arg(100000 + i);
    return ToGbk(text);
}

double MedianMs(int runs, const std::function<qsizetype()>& work)
{
    std::vector<double> times;
    qsizetype sink = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        sink += work();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    if (sink < 0) // keeps the work from being optimised away
        std::printf("?");
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

qsizetype SplitLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QString text = FromGbk(file.readAll());
    QStringList lines;
    for (const QStringView line : QStringView(text).tokenize(u'\n'))
        lines.append(line.trimmed().toString());
    return lines.size();
}

qsizetype LoadEntries(const QString& path)
{
    const auto ini = GbkIniFile::Load(path);
    return ini ? ini->EntryNames(QStringLiteral("19")).size() : 0;
}

qsizetype LoadEveryValue(const QString& path)
{
    const auto ini = GbkIniFile::Load(path);
    qsizetype found = 0;
    if (ini) {
        for (const QString& name : ini->EntryNames(QStringLiteral("19")))
            found += ini->Value(QStringLiteral("19"), name).has_value();
    }
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "bench_workspace_ini: no temporary folder\n");
        return 1;
    }
    double loadRatio[2] = {};
    const int sizes[2] = {10'000, 40'000};
    for (int k = 0; k < 2; ++k) {
        const int entries = sizes[k];
        const QString path = folder.filePath(QStringLiteral("Info-%1.ini").arg(entries));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(CategoryText(entries)) < 0 || !file.flush()) {
            std::fprintf(stderr, "bench_workspace_ini: cannot write %s\n", qPrintable(path));
            return 1;
        }
        file.close();
        if (LoadEntries(path) != entries + 1 || LoadEveryValue(path) != entries + 1) {
            std::fprintf(stderr, "bench_workspace_ini: the reader lost entries\n");
            return 1;
        }
        const double anchor = MedianMs(runs, [&] { return SplitLines(path); });
        const double load = MedianMs(runs, [&] { return LoadEntries(path); });
        const double every = MedianMs(runs, [&] { return LoadEveryValue(path); });
        loadRatio[k] = load / anchor;
        std::printf("ini %d entries: load %.1f ms, load and every value %.1f ms, anchor %.1f ms "
                    "(read, decode, split lines); load/anchor %.2f, every value/anchor %.2f\n",
                    entries, load, every, anchor, load / anchor, every / anchor);
    }
    std::printf("growth of load/anchor from 10,000 to 40,000 entries: %.2f (1.00 is linear)\n",
                loadRatio[1] / loadRatio[0]);
    return 0;
}
