/*
 * Reads exported files back into lines, records, cells and rows for tests to compare. GBK text and
 * BIFF streams are parsed here directly; other spreadsheets go through ConvertToCsv, which runs
 * soffice, and then ReadCsvFor, which parses the CSV left behind. Both derive the CSV's name from
 * the input's base name, so they must be given the same file and folder.
 */
#include "tests/support/SpreadsheetText.h"

#include "service/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

bool ReadTextLines(const QString& path, QStringList& lines)
{
    lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype end = bytes.indexOf("\r\n", start);
        // A tail without CR LF fails the read, though the lines before it stay in `lines`. An
        // empty file succeeds with no lines.
        if (end < 0)
            return false;
        lines.append(FromGbk(bytes.mid(start, end - start)));
        start = end + 2;
    }
    // A lone LF inside a line makes the counts differ: "a\nb\r\n" has two line feeds but one line,
    // so it is refused.
    return bytes.count('\n') == lines.size();
}

QList<BiffRecord> ReadBiffRecords(const QByteArray& bytes)
{
    QList<BiffRecord> records;
    const auto u16 = [&](qsizetype at) {
        // Low byte first: 04 02 reads as 0x0204. The quint8 casts keep bytes from 0x80 up from
        // turning negative.
        return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
    };
    // Each record has a four-byte header, id then body length. Fewer than four bytes at the end
    // are ignored, and a body that runs past the end is cut to the bytes present.
    for (qsizetype at = 0; at + 4 <= bytes.size();) {
        BiffRecord record;
        record.id = u16(at);
        const quint16 length = u16(at + 2);
        record.body = bytes.mid(at + 4, length);
        records.append(record);
        at += 4 + length;
    }
    return records;
}

QList<BiffCell> BiffCells(const QByteArray& bytes)
{
    QList<BiffCell> cells;
    for (const BiffRecord& record : ReadBiffRecords(bytes)) {
        if (record.id != 0x0204 || record.body.size() < 8)
            continue;
        const auto u16 = [&](int at) {
            return int(quint8(record.body[at]) | quint8(record.body[at + 1]) << 8);
        };
        // Row, column and text length sit at offsets 0, 2 and 6; the text starts at 8.
        cells.append({u16(0), u16(2), record.body.mid(8, u16(6))});
    }
    return cells;
}

bool HaveSoffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

QString ConvertToCsv(const QStringList& files, const QString& outDir)
{
    QStringList names;
    for (const QString& file : files) {
        names.append(QFileInfo(file).completeBaseName());
        // Only the last extension is dropped, so a.xls and a.txt would both become a.csv and one
        // would overwrite the other.
        if (names.count(names.last()) > 1)
            return QStringLiteral("two files would convert to %1.csv").arg(names.last());
    }
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    const QString profile = QUrl::fromLocalFile(QDir(outDir).filePath(QStringLiteral("profile"))).toString();
    QStringList arguments{QStringLiteral("-env:UserInstallation=") + profile,
                          QStringLiteral("--headless"),
                          QStringLiteral("--convert-to"),
                          QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                          QStringLiteral("--outdir"),
                          outDir};
    arguments += files;
    soffice.start(QStringLiteral("soffice"), arguments);
    // The first run in a fresh profile takes a while on a loaded machine.
    if (!soffice.waitForFinished(240000))
        return QStringLiteral("soffice did not finish");
    const QString output = QString::fromLocal8Bit(soffice.readAll());
    // Success is judged by the CSV files being there, not by the exit code.
    for (const QString& file : files) {
        if (!QFileInfo::exists(
                QDir(outDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".csv"))))
            return QStringLiteral("no CSV for %1: %2").arg(file, output);
    }
    return {};
}

QList<QStringList> ReadCsvFor(const QString& file, const QString& outDir)
{
    QFile csv(QDir(outDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".csv")));
    QList<QStringList> rows;
    if (!csv.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(csv.readAll());
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" reads as a"b. Commas and line
            // breaks there belong to the cell.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(cell);
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row.append(cell);
            cell.clear();
            rows.append(row);
            row.clear();
        } else {
            cell += c;
        }
    }
    // Keeps a last row without a line break; after a final line break both are empty and no extra
    // row appears.
    if (!cell.isEmpty() || !row.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    return rows;
}
