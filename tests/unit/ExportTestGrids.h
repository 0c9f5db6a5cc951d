#pragma once

// Grid copies and file helpers shared by the export unit tests.

#include "export/GridSnapshot.h"

#include <QFile>
#include <QList>
#include <QStringList>

// A copy of grid columns first .. first + count - 1 whose rows (title row first) hold `rows`,
// each row's first text for column `first`.
inline GridSnapshot Grid(int first, int count, const QList<QStringList>& rows)
{
    GridSnapshot grid(first, count);
    for (const QStringList& row : rows)
        grid.AppendCells(row);
    return grid;
}

// The group grid's columns 2 to 4: group number, name, introduction.
inline GridSnapshot Groups(const QList<QStringList>& rows)
{
    return Grid(2, 3, rows);
}

// The member grid's columns 0 to 2: QQ number, sex, age; the title row comes first.
inline GridSnapshot Members(const QList<QStringList>& rows)
{
    QList<QStringList> all{{QStringLiteral("QQ号"), QStringLiteral("性别"), QStringLiteral("年龄")}};
    all += rows;
    return Grid(0, 3, all);
}

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` as the whole of `path`; false when that fails.
inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
