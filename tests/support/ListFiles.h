#pragma once

// Small files for the number-list tool tests.

#include "tools/LineList.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Writes `bytes` to `path`, making its folder; false when that fails.
inline bool WriteListFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The file's bytes, or "<missing>".
inline QByteArray ListFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// `lines`, each followed by CR LF, as the tools write them.
inline QByteArray CrLfLines(const QByteArrayList& lines)
{
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// A sparse file one byte over the size the tools read: refused before anything is read.
inline bool WriteOversizedListFile(const QString& path, qint64 limit)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(limit + 1);
}

// The lines of `list` in its order, copied.
inline QByteArrayList ListLines(const LineList& list)
{
    QByteArrayList lines;
    for (qsizetype i = 0; i < list.Count(); ++i)
        lines.append(list.Line(i).toByteArray());
    return lines;
}
