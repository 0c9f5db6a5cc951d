#pragma once

#include <QAnyStringView>
#include <QList>

#include <functional>

class GridSnapshot;
class MemberFilter;

// Receives the texts a walk yields, in order; false stops the walk (a write failed).
using CellSink = std::function<bool(QAnyStringView text)>;

// How a walk of a grid copy ended.
struct GridWalk
{
    bool completed = false; // every row was walked
    bool badBound = false;  // stopped at the first row that needed an age bound that is not a number
    qint64 skipped = 0;     // members passed over for an age that is not a whole number
    qint64 firstSkippedRow = 0;
};

// The members of a copied member grid (grid rows from 1; row 0 is the title row) that pass
// `filter`: `sink` gets each one's cell at `column`. A row whose cell at `column` is empty
// holds no member and is passed over without its age being looked at.
GridWalk WalkMembers(const GridSnapshot& grid, int column, const MemberFilter& filter, const CellSink& sink);

// Every row of a copied grid from row 0, title row included: `sink` gets the cells of
// `columns` in list order, empty ones too. Whether every row was walked.
bool WalkCells(const GridSnapshot& grid, const QList<int>& columns, const CellSink& sink);
