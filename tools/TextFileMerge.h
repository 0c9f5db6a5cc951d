#pragma once

#include "tools/ListProgress.h"

#include <QString>
#include <QStringList>

// The file merge: every text file of a folder joined line by line into one line list.

// Appends the full paths of the text files in `folder`: entries whose names match "*.txt" in
// any letter case, by name; names beginning with "." are skipped; a matching entry that is a
// folder is listed the same way (so only subfolders whose names end in ".txt" are entered), each
// folder once. Only regular files are listed, judged after following links: a pipe would hold
// the merge for ever and a device would bring endless bytes; such entries are passed over and
// counted in `passedOver`. A folder that cannot be listed adds nothing.
void ListTextFiles(const QString& folder, QStringList& files, qsizetype* passedOver = nullptr);

// The note added to the merge's messages when entries were passed over; empty when none were.
QString PassedOverText(qsizetype passedOver);

// The number of lines the merge of `files` holds. Throws ListFileError.
qint64 CountMergedLines(const QStringList& files, ListProgress* progress = nullptr);
// Writes the lines of `files`, in order, as one list to `outPath` and returns their number. The
// files go through a small buffer; `outPath` may be one of them. Throws ListFileError.
qint64 MergeTextFiles(const QStringList& files, const QString& outPath, ListProgress* progress = nullptr);

// `path` with the extension of its file name replaced by ".txt", or ".txt" added when it has none.
QString WithTxtExtension(const QString& path);

// Status panel texts of the merge window.
QString MergeFileCountText(qsizetype files);
QString MergedLineCountText(qint64 lines);
