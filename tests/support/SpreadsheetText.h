#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What tests read back from exported files: the lines of a text file, the records of a bare
// BIFF stream, and the cells of any spreadsheet as LibreOffice opens it.

// The lines of GBK text ended by CR LF, decoded; false when a line lacks its CR LF.
bool ReadTextLines(const QString& path, QStringList& lines);

// One record of a bare BIFF stream.
struct BiffRecord
{
    quint16 id = 0;
    QByteArray body;
};
QList<BiffRecord> ReadBiffRecords(const QByteArray& bytes);

// A LABEL cell of a BIFF stream: position and text (GBK bytes as written).
struct BiffCell
{
    int row = 0;
    int column = 0;
    QByteArray text;
};
QList<BiffCell> BiffCells(const QByteArray& bytes);

// Whether LibreOffice's converter is installed.
bool HaveSoffice();
// Converts `files` to UTF-8 CSV files in `outDir` with LibreOffice (its own profile folder in
// `outDir`), one run for all; the error output when it failed. The files need names that differ
// before their extensions.
QString ConvertToCsv(const QStringList& files, const QString& outDir);
// The rows of the CSV file that ConvertToCsv made for `file`, cells unquoted.
QList<QStringList> ReadCsvFor(const QString& file, const QString& outDir);
