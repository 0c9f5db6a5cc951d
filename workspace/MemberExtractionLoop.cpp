/*
 * Walks a copy of the group rows, gathers the ticked numbers into batches and requests the members
 * of each batch over HTTP, one blocking request at a time. Each reply is sorted into a service
 * end, a lost batch or a member list, and lists are parsed and handed to the report as steps whose
 * grid rows follow on from one another. One atomic flag carries both the user's stop and the
 * service's end, with a separate optional telling them apart. The query is built once beforehand,
 * so its key stays the same for the whole run, and the end step is reported after the walk,
 * including when it failed with an exception.
 */
#include "workspace/MemberExtractionLoop.h"

#include "service/FieldCipher.h"
#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "workspace/WorkspaceStatus.h"

#include <algorithm>
#include <optional>

namespace {

class ExtractionRun
{
public:
    ExtractionRun(HttpClient& http, const MemberQuery& query, std::atomic<bool>& stop,
                  MemberExtractionReport& report, MemberExtractionResult& result)
        : m_http(http), m_query(query), m_stop(stop), m_report(report), m_result(result)
    {}

    ExtractionEnd Run(const QList<GroupGridRow>& rows, int batchSize)
    {
        QStringList batch;
        // Ticked numbers since the last full batch. With a batch size of 2 and three ticked rows,
        // the second sends two numbers and the last row sends the third.
        int counter = 0;
        const qsizetype last = rows.size() - 1;
        for (qsizetype r = 0; r <= last; ++r) {
            if (rows[r].tick == kTicked) {
                batch.append(rows[r].number);
                ++counter;
            }
            if (counter == batchSize) {
                counter = 0;
                // With a batch size of 0 the counter matches on unticked rows before the first
                // ticked one, when there is nothing to send.
                if (!batch.isEmpty())
                    Send(batch);
                batch.clear();
            }
            if (!batch.isEmpty() && r == last) {
                Send(batch);
                break;
            }
            if (m_stop.load(std::memory_order_relaxed)) {
                // The batch was just sent and counted by Dropped, so only later rows are added:
                // five ticked rows in batches of two, with an empty first reply, give 2 + 3 = 5
                // missed.
                if (m_unanswered)
                    m_result.groupsMissed += CountTicked(rows, r + 1);
                return m_serviceEnd.value_or(ExtractionEnd::Stopped);
            }
        }
        return m_serviceEnd.value_or(ExtractionEnd::Finished);
    }

    int Found() const { return m_nextRow - 1; }

private:
    void Send(const QStringList& batch)
    {
        QString reply;
        ++m_result.batchesSent;
        try {
            // Only a transport error costs just this batch; any other standard exception leaves
            // the walk and becomes Failed in RunMemberExtraction.
            reply = HttpGetTextOrThrow(m_http, MemberBatchUrl(m_query, batch));
        } catch (const TransportError&) {
            Dropped(batch);
            return;
        }
        if (reply == kAllowanceUsedUpReply) {
            EndByService(ExtractionEnd::AllowanceUsedUp);
            m_report.ShowNotice(MemberAllowanceNotice());
            return;
        }
        // Must come before the list test: these replies are not lists either, and would otherwise
        // count as dropped batches while the walk went on.
        if (IsMemberEndReply(reply)) {
            // An empty reply means the service could not be reached: this batch is lost too.
            if (reply.isEmpty()) {
                m_unanswered = true;
                Dropped(batch);
            }
            EndByService(ExtractionEnd::EndedByService);
            return;
        }
        if (!IsListReply(reply)) {
            // An error page or other unreadable text: this batch's members are lost like those
            // of a batch without a reply, and the next batch follows.
            Dropped(batch);
            return;
        }
        m_report.BatchArrived(m_nextRow, reply);
        MemberBatchStep step;
        // The optional holds a value here, because ParseMemberRows refuses a reply by the same
        // brace test that IsListReply has just passed.
        step.rows = std::move(*ParseMemberRows(reply));
        step.firstRow = m_nextRow;
        m_nextRow += step.Size();
        // Row 0 is not a member row, so three records in the first batch give firstRow 1, rowCount
        // 4 and a count text for 3.
        step.rowCount = m_nextRow;
        step.countText = MemberCountText(Found());
        m_report.WriteMemberBatch(std::move(step));
    }

    static int CountTicked(const QList<GroupGridRow>& rows, qsizetype from)
    {
        int count = 0;
        for (qsizetype r = from; r < rows.size(); ++r)
            count += rows[r].tick == kTicked ? 1 : 0;
        return count;
    }

    void Dropped(const QStringList& batch)
    {
        ++m_result.batchesDropped;
        m_result.groupsMissed += int(batch.size());
    }

    void EndByService(ExtractionEnd end)
    {
        m_stop.store(true, std::memory_order_relaxed);
        m_serviceEnd = end;
    }

    HttpClient& m_http;
    const MemberQuery& m_query;
    std::atomic<bool>& m_stop;
    MemberExtractionReport& m_report;
    MemberExtractionResult& m_result;
    // Empty until the service ends the run; once set, it takes precedence over Stopped and
    // Finished.
    std::optional<ExtractionEnd> m_serviceEnd;
    bool m_unanswered = false; // the service's last reply was empty
    int m_nextRow = 1;
};

} // namespace

MemberQuery NewMemberQuery(const QString& baseUrl, const QString& userName, const QString& digest)
{
    MemberQuery query{baseUrl, {}, digest, MakeRequestKey()};
    // The key must already be in the query, since the user name is enciphered under it.
    query.user = EncipherField(userName, query.key);
    return query;
}

QString MemberBatchUrl(const MemberQuery& query, const QStringList& groupNumbers)
{
    QStringList fields{query.user, query.digest, query.key};
    fields.reserve(3 + groupNumbers.size());
    for (const QString& number : groupNumbers)
        fields.append(EscapeTypedField(number));
    return MakeRequestUrl(query.baseUrl, QStringLiteral("getqq.asp"), fields);
}

// Moves the rows out of `step`. Five rows from row 10 in slices of two start at rows 10, 12 and
// 14, with row counts 12, 14 and 15.
std::vector<MemberBatchStep> SliceMemberBatch(MemberBatchStep&& step, int sliceRows)
{
    std::vector<MemberBatchStep> slices;
    const int size = step.Size();
    // A slice size of 0 or less must return here, as it would divide by zero below and keep the
    // loop from advancing.
    if (size <= sliceRows || sliceRows <= 0) {
        slices.push_back(std::move(step));
        return slices;
    }
    slices.reserve(static_cast<size_t>((size + sliceRows - 1) / sliceRows));
    for (int first = 0; first < size; first += sliceRows) {
        MemberBatchStep slice;
        slice.firstRow = step.firstRow + first;
        const int count = std::min(sliceRows, size - first);
        slice.rows.reserve(static_cast<size_t>(count));
        for (int i = first; i < first + count; ++i)
            slice.rows.push_back(std::move(step.rows[static_cast<size_t>(i)]));
        slice.rowCount = slice.firstRow + count;
        slice.countText =
            slice.rowCount == step.rowCount ? step.countText : MemberCountText(slice.rowCount - 1);
        slices.push_back(std::move(slice));
    }
    return slices;
}

QString MemberAllowanceNotice()
{
    return QStringLiteral("QQ成员流量不足，请充值。");
}

MemberExtractionResult RunMemberExtraction(HttpClient& http, const MemberQuery& query,
                                           const QList<GroupGridRow>& rows, int batchSize,
                                           std::atomic<bool>& stop, MemberExtractionReport& report)
{
    MemberExtractionResult result;
    // Built outside the try block so that Found can still be read after a failure.
    ExtractionRun run(http, query, stop, report, result);
    try {
        result.end = run.Run(rows, batchSize);
    } catch (const std::exception&) {
        result.end = ExtractionEnd::Failed;
    }
    result.membersFound = run.Found();
    report.ExtractionEnded(result);
    return result;
}
