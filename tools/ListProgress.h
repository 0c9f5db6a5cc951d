#pragma once

#include <QtGlobal>

// How far a long list operation has come, for a progress display. Called now and then (not for
// every line) on the thread that does the work.
class ListProgress
{
public:
    enum class Phase
    {
        Reading,
        Sorting,
        Writing,
        Checking
    };

    virtual ~ListProgress() = default;
    // `done` of `total` units of the phase (files, lines, bytes); total 0 when unknown.
    virtual void Update(Phase phase, qint64 done, qint64 total) = 0;
};

// Reports to `progress` when there is one.
inline void ReportProgress(ListProgress* progress, ListProgress::Phase phase, qint64 done, qint64 total)
{
    if (progress)
        progress->Update(phase, done, total);
}
