#pragma once

#include "workspace/ReplyRecords.h"

#include <QString>

#include <atomic>

class HttpClient;

// The fields of one group search, fixed when it starts: every page of every category carries
// the same user, digest, keywords, scope, sub-category and request key.
struct GroupSearchQuery
{
    QString baseUrl;     // the service base URL, ending in "/"
    QString user;        // the user name, enciphered under `key`
    QString digest;      // the password digest
    QString keywords;    // as typed, several separated by spaces; escaped only on the wire
    int scope = 0;       // item index of the scope box: 0 all, 1 group name, 2 introduction, -1 none
    QString category;    // "all" (every category in turn) or "0" to "22"
    QString subCategory; // the sub-category id
    QString key;         // the request key, sent in clear
};

// A query under a fresh request key, with the user name enciphered under it.
GroupSearchQuery NewGroupSearchQuery(const QString& baseUrl, const QString& userName, const QString& digest,
                                     const QString& keywords, int scope, const QString& category,
                                     const QString& subCategory);
// The request for the page at `offset` of `category` ("0" to "22"; the query's own one when it is
// not "all"). Keywords, category and sub-category go out as escaped GBK, so a "," "&" "#" or "%"
// in them can neither add a field nor change the URL; digits pass unchanged.
QString GroupPageUrl(const GroupSearchQuery& query, const QString& category, qint64 offset);

// One answered page, as the window writes it. Moved, not copied: it owns its rows.
struct GroupPageStep
{
    int firstRow = 1;       // grid row of the first record: the next group row before the page
    GridCells::Blocks rows; // in reply order, packed as group grid rows of five cells: kTicked
                            // (every group found starts ticked), the row number, number, name and
                            // introduction; record i becomes row firstRow + i
    int rowCount = 1;       // the group grid's row count after the page (the next group row)
    int progressMaximum = 0;
    int progressPosition = 0;
    QString countText; // status panel 3

    int Size() const { return static_cast<int>(rows.size()); }
};

enum class SearchEnd
{
    Finished,        // every pass ran to its last page
    Stopped,         // the stop flag was seen after a page or a pass
    AllowanceUsedUp, // "on" as the first reply of a pass
    NoResults,       // "0" or "null" as the first reply; in "all" mode they only end their own
                     // category's pass
    Unreadable,      // a first reply that is empty or holds no readable total: the service is in
                     // trouble; the rows written so far stay
    Failed,          // no reply came back, or another failure; the rows written so far stay
};

struct GroupSearchResult
{
    int groupsFound = 0; // rows written: the next group row minus 1
    SearchEnd end = SearchEnd::Finished;
};

// What a running group search asks of the window. Every call is one step, carried out in the order
// made; the loop goes on once a call returns. The stop flag is not read through here but from the
// atomic handed to RunGroupSearch.
//
// TADOThread_qun implements it: it hands a page to the results journal and goes on, and the UI
// thread appends the page once the journal has kept it; any other call waits until the pages before
// it are shown and runs while the worker's thread waits (WorkerThread::Step: a queued call and a
// semaphore; a call for a window that is gone is dropped). A page arrives in one WriteGroupPage
// call, so the grid appends it in one model insertion and the UI thread is held once per page. Give
// each search its own stop flag (the stop button sets the flag of the search it belongs to): a
// stopped search that is still waiting for its last reply then keeps seeing its own flag set when a
// new search starts, and the window can tell its late steps apart from the new search's.
class GroupSearchReport
{
public:
    virtual ~GroupSearchReport() = default;
    // Status panel 3; sent only when the text changes.
    virtual void ShowGroupCount(const QString& text) = 0;
    virtual void WriteGroupPage(GroupPageStep step) = 0;
    // A modal notice with the caption "提示"; returns once the user has closed it.
    virtual void ShowNotice(const QString& text) = 0;
    // The end step, always the last call, whatever ended the search: the window lowers the
    // group balance by result.groupsFound (LowerBalance), fills the progress bar, shows
    // "状态：搜索完成" and enables the extraction button.
    virtual void SearchEnded(const GroupSearchResult& result) = 0;
};

// The notice for "on": the group allowance is used up.
QString GroupAllowanceNotice();

// Runs a whole search: page after page (offset 0, then grown by `pageSize` while it does not
// pass the total; a page size of 0 or less gives one page per pass), and in "all" mode once for
// each category 0 to 22. The stop flag is read after
// every page and every pass, so the page in hand is still written. Throws nothing; ends with
// report.SearchEnded.
GroupSearchResult RunGroupSearch(HttpClient& http, const GroupSearchQuery& query, int pageSize,
                                 const std::atomic<bool>& stop, GroupSearchReport& report);
