#pragma once

#include "tools/ListProgress.h"

#include <QString>

#include <optional>

// The file split: one line list cut into the files "1.txt", "2.txt", ... of N lines each.

// The largest N: the field is a 32-bit number.
inline constexpr qint32 kMaxSplitSize = 2147483647;

// N as typed: blanks before it and a sign are accepted, nothing else around the digits; empty
// when the text is not a whole number that fits 32 bits.
std::optional<qint32> ParseSplitSize(const QString& text);
// A text of the form ParseSplitSize accepts whose number is beyond 32 bits: 1 above, -1 below,
// else 0.
int SplitSizeOverflow(const QString& text);

// The message for a size that ParseSplitSize refused (`size` empty) or that is 0 or below.
QString SplitSizeProblemText(const QString& typedSize, std::optional<qint32> size);

// The path of output file `k` (from 1) in `folder`.
QString SplitFilePath(const QString& folder, qint64 k);

struct SplitResult
{
    qint64 lines = 0;
    qint64 files = 0;
};

// Reads `source` through a small buffer and writes its lines in runs of `linesPerFile` (> 0) to the
// numbered files in `folder`, each as soon as its run is complete; no file when the source has no
// line. Files
// already there are replaced, higher-numbered ones stay. Throws ListFileError; files written
// before the failure stay.
SplitResult SplitListFile(const QString& source, qint32 linesPerFile, const QString& folder,
                          ListProgress* progress = nullptr);

// The status text after a split; `typedSize` is the text of the size field as typed.
QString SplitStatusText(qint64 lines, const QString& typedSize, qint64 files);
