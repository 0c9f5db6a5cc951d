#pragma once

#include "tools/ListProgress.h"

#include <QString>
#include <QStringList>

// The file merge: every text file of a folder joined line by line into one line list.

// Appends the full paths of the text files in `folder`: entries whose names match "*.txt" in
// any letter case, by name; names beginning with "." are skipped; a matching entry that is a
// folder is listed the same way (so only subfolders whose names end in ".txt" are entered), each
// folder once. A folder that cannot be listed adds nothing.
void ListTextFiles(const QString& folder, QStringList& files);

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
