#pragma once

#include "workspace/ReplyRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

class HttpClient;

// The fields of one extraction, fixed when it starts; every batch carries the same three.
struct MemberQuery
{
    QString baseUrl; // the service base URL, ending in "/"
    QString user;    // the user name, enciphered under `key`
    QString digest;  // the password digest
    QString key;     // the request key, sent in clear
};

// A query under a fresh request key, with the user name enciphered under it.
MemberQuery NewMemberQuery(const QString& baseUrl, const QString& userName, const QString& digest);
// The request for one batch: the three fields, then one field per group number in the order
// given. A number goes out escaped like a typed field (digits pass unchanged), so a broken cell
// cannot add fields or change the URL; an empty number gives an empty field.
QString MemberBatchUrl(const MemberQuery& query, const QStringList& groupNumbers);

// One data row of the group grid as the extraction sees it.
struct GroupGridRow
{
    QString tick;   // column 0
    QString number; // column 2
};

// One answered batch, as the window writes it. Moved, not copied: it owns its rows.
struct MemberBatchStep
{
    int firstRow = 1;       // grid row of the first record: the next member row before the batch
    GridCells::Blocks rows; // in reply order, packed as member grid rows of four cells: QQ number,
                            // "男" or "女", age, group; record i becomes row firstRow + i
    int rowCount = 1;       // the member grid's row count after the batch (the next member row)
    QString countText;      // status panel 4

    int Size() const { return static_cast<int>(rows.size()); }
};

// The step cut into steps of at most `sliceRows` records, in order, each with the row count and
// count text of the rows written up to its end; the step itself when it is small enough.
std::vector<MemberBatchStep> SliceMemberBatch(MemberBatchStep&& step, int sliceRows);

enum class ExtractionEnd
{
    Finished,        // every row was walked
    Stopped,         // the stop flag, set by the user, was seen after a row
    AllowanceUsedUp, // "on"
    EndedByService,  // "err-1", "null" or an empty reply
    Failed,          // a failure other than a lost batch; the rows written so far stay
};

struct MemberExtractionResult
{
    int membersFound = 0;   // rows written: the next member row minus 1
    int batchesSent = 0;    // requests made
    int batchesDropped = 0; // requests that brought no reply or an unreadable one; no rows from them
    int groupsMissed = 0;   // group numbers in those requests, and after an empty reply (the service
                            // no longer answers) the ticked ones not yet asked for: their members
                            // were not fetched
    ExtractionEnd end = ExtractionEnd::Finished;
};

// What a running extraction asks of the window. Every call is one step, carried out in the order
// made; the loop goes on once a call returns.
//
// TADOThread_getqq implements it: a batch's reply goes to the results journal while the loop reads
// its rows, and the UI thread appends them once the journal has kept it, the loop asking for the
// next batch meanwhile; any other call waits until the batches before it are shown and runs while
// the worker's thread waits (WorkerThread::Step: a queued call and a semaphore; a call for a window
// that is gone is dropped). A batch arrives in one WriteMemberBatch call, so the member grid
// appends it in one model insertion; the grid rows are not read through here: the worker copies
// rows 1 to row count - 1 of the group grid (tick and number) on the UI thread when it is made and
// hands the copy to RunMemberExtraction, so changes to the group grid during the extraction do not
// reach it. Give each extraction its own stop flag: the stop button sets it, and the loop itself
// sets it when the service ends the extraction.
class MemberExtractionReport
{
public:
    virtual ~MemberExtractionReport() = default;
    // A batch's reply, a list, before its rows are read out of it: they follow in the next
    // WriteMemberBatch, the first as row `firstRow`. Not a step of the window's; returns at once
    // (the results journal keeps the reply meanwhile).
    virtual void BatchArrived(int firstRow, const QString& reply)
    {
        Q_UNUSED(firstRow);
        Q_UNUSED(reply);
    }
    virtual void WriteMemberBatch(MemberBatchStep step) = 0;
    // A modal notice with the caption "提示"; returns once the user has closed it.
    virtual void ShowNotice(const QString& text) = 0;
    // The end step, always the last call, whatever ended the extraction: the window lowers the
    // member balance by result.membersFound (LowerBalance), shows MemberCountText(membersFound)
    // and "状态：搜索完成", and fills the progress bar in its normal style.
    virtual void ExtractionEnded(const MemberExtractionResult& result) = 0;
};

// The notice for "on": the member allowance is used up.
QString MemberAllowanceNotice();

// Walks `rows` in order and asks for the members of the ticked ones, `batchSize` group numbers
// per request; a batch size of 0 or less never fills a batch, so every ticked group goes out in
// one request at the last row. A batch that brings no reply, or a reply that is neither a status
// word nor a list, is dropped and the next one follows.
// The stop flag is read after every row; "on", "err-1", "null" and an empty reply set it. Throws
// nothing; ends with report.ExtractionEnded.
MemberExtractionResult RunMemberExtraction(HttpClient& http, const MemberQuery& query,
                                           const QList<GroupGridRow>& rows, int batchSize,
                                           std::atomic<bool>& stop, MemberExtractionReport& report);
