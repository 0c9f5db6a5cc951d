// The member grid at a million rows: heap bytes per row beyond the text itself, and the time to
// append 1,000-row batches with the view attached and on the screen (offscreen).
//   bench_app_string_grid [ROWS]

#include "workspace/StringGrid.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

size_t HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    // Large blocks (the row table, the view's section list) are mapped on their own.
    return info.uordblks + info.hblkhd;
}

QStringList Member(int i)
{
    return {QString::number(280000000 + i), i % 3 ? QStringLiteral("男") : QStringLiteral("女"),
            QString::number(18 + i % 50), QString::number(10480000 + i / 40)};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 1'000'000;
    constexpr int kBatch = 1000;

    // The batches are made up front so that only the grid's own work is timed and counted.
    std::vector<QList<QStringList>> batches;
    size_t textBytes = 0;
    for (int first = 1; first <= rows; first += kBatch) {
        QList<QStringList> batch;
        for (int i = first; i < first + kBatch && i <= rows; ++i) {
            batch.append(Member(i));
            for (const QString& cell : batch.back())
                textBytes += static_cast<size_t>(cell.size()) * 2;
        }
        batches.push_back(std::move(batch));
    }

    const size_t before = HeapInUse();
    auto* grid = new StringGrid(4, 1000);
    grid->resize(262, 221);
    grid->show();
    QApplication::processEvents();

    std::vector<double> micros;
    QElapsedTimer clock;
    int next = 1;
    for (const QList<QStringList>& batch : batches) {
        clock.start();
        grid->AppendRows(next, batch);
        micros.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e3);
        next += static_cast<int>(batch.size());
        QApplication::processEvents(); // the view catches up, as it would between two replies
    }
    const size_t after = HeapInUse();
    batches.clear();

    std::sort(micros.begin(), micros.end());
    double total = 0;
    for (double m : micros)
        total += m;
    const double perRow = static_cast<double>(after - before) / rows;
    const double textPerRow = static_cast<double>(textBytes) / rows;
    std::printf("rows %d, grid row count %d\n", rows, grid->RowCount());
    std::printf("heap per row %.1f bytes, of which text (UTF-16) %.1f bytes: %.1f bytes beyond the text\n",
                perRow, textPerRow, perRow - textPerRow);
    std::printf("append of %d rows: median %.1f us, 99th percentile %.1f us, max %.1f us, mean %.1f us\n",
                kBatch, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
                total / micros.size());
    delete grid;
    return 0;
}
