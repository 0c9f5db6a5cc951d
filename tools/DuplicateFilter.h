#pragma once

#include "tools/LineList.h"
#include "tools/ListProgress.h"

#include <QString>

// The duplicate filter: a line list sorted (see FilterOrder.h), with every line that repeats its
// neighbour removed.

struct FilterResult
{
    qint64 lines = 0;     // read
    qint64 removed = 0;   // repeated lines taken out
    qint64 elapsedMs = 0; // the sort and the removal, not the reading or the writing
};

// Sorts the list and removes every line that equals the one before it byte for byte, on `threads`
// threads (the same result for any number).
FilterResult FilterDuplicates(LineList& list, ListProgress* progress = nullptr, int threads = 1);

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
    // The last call of every run; `result` counts only for Written. `failure`, for Failed, is the
    // message for a cause the user can act on (a file too large), else empty.
    virtual void Ended(End end, const FilterResult& result, const QString& failure) = 0;
};

// The filter as the window runs it: reads `source`, filters it on the cores it may use, asks for the output
// file, writes the result there with its extension made ".txt", and ends with one Ended call. Never throws.
void RunDuplicateFilter(const QString& source, DuplicateFilterReport& report);

// The status text after a filter.
QString FilterStatusText(const FilterResult& result);
// The message of a filter that failed.
QString FilterErrorText();
