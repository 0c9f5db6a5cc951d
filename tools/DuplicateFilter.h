#pragma once

#include "tools/LineList.h"
#include "tools/ListProgress.h"

#include <QByteArrayView>
#include <QString>

// The duplicate filter: a line list sorted, with every line that repeats its neighbour removed.
//
// The order: lines compared byte by byte with the ASCII letters folded to upper case, as
// `LC_ALL=C sort -f` does, so letters that differ only in case compare equal and digits compare
// as characters ("100" before "20"); lines that compare equal that way are ordered by their
// bytes. Identical lines therefore always end up next to each other, and the result never holds
// the same line twice. GBK bytes are compared as they are.
bool FilterOrderLess(QByteArrayView a, QByteArrayView b);

// Sorts the list's lines into that order in place, with no memory beyond a small scratch area.
void SortForFilter(LineList& list, ListProgress* progress = nullptr);

struct FilterResult
{
    qint64 lines = 0;     // read
    qint64 removed = 0;   // repeated lines taken out
    qint64 elapsedMs = 0; // the sort and the removal, not the reading or the writing
};

// Sorts the list and removes every line that equals the one before it byte for byte.
FilterResult FilterDuplicates(LineList& list, ListProgress* progress = nullptr);

// What a filter run in the window asks and tells. Each call is one step; the run waits for it.
class DuplicateFilterReport
{
public:
    enum class End
    {
        Written,   // the result went to the chosen file
        Cancelled, // no file was chosen: nothing written
        Failed,    // reading, sorting or writing failed: nothing more written
    };

    virtual ~DuplicateFilterReport() = default;
    // The output file the user chooses; empty when the choice is cancelled.
    virtual QString ChooseOutputFile() = 0;
    // The last call of every run; `result` counts only for Written.
    virtual void Ended(End end, const FilterResult& result) = 0;
};

// The filter as the window runs it: reads `source`, filters it, asks for the output file, writes
// the result there with its extension made ".txt", and ends with one Ended call. Never throws.
void RunDuplicateFilter(const QString& source, DuplicateFilterReport& report);

// The status text after a filter.
QString FilterStatusText(const FilterResult& result);
// The message of a filter that failed.
QString FilterErrorText();
