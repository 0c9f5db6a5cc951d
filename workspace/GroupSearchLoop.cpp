#include "workspace/GroupSearchLoop.h"

#include "service/FieldCipher.h"
#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "workspace/GroupCategories.h"
#include "workspace/WorkspaceStatus.h"

#include <optional>

namespace {

// Category numbers that the "all" mode asks for, in this order.
constexpr int kCategoryCount = 23;

class SearchRun
{
public:
    SearchRun(HttpClient& http, const GroupSearchQuery& query, int pageSize, const std::atomic<bool>& stop,
              GroupSearchReport& report)
        : m_http(http), m_query(query), m_pageSize(pageSize), m_stop(stop), m_report(report),
          m_everyCategory(query.category == kAnyCategoryCode)
    {}

    SearchEnd Run()
    {
        if (!m_everyCategory)
            return Pass(m_query.category, 0).value_or(Stopped() ? SearchEnd::Stopped : SearchEnd::Finished);
        for (int number = 0; number < kCategoryCount; ++number) {
            if (const auto end = Pass(QString::number(number), number))
                return *end;
            if (Stopped())
                return SearchEnd::Stopped;
        }
        return SearchEnd::Finished;
    }

    int Found() const { return m_nextRow - 1; }

private:
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }

    // One category, page after page. Gives the end of the whole search when a first reply ends
    // it, nothing when the next pass may follow.
    std::optional<SearchEnd> Pass(const QString& category, int number)
    {
        QString reply = HttpGetTextOrThrow(m_http, GroupPageUrl(m_query, category, 0));
        if (reply == kAllowanceUsedUpReply) {
            m_report.ShowNotice(GroupAllowanceNotice());
            return SearchEnd::AllowanceUsedUp;
        }
        GroupPage page = ParseGroupPage(reply);
        if (!page.total) {
            // "0" and "null" only say that this category holds no such groups; ending the whole
            // search on them would leave the categories after it unsearched while reporting the
            // search as finished. Empty or unreadable text means trouble with the service.
            if (reply.isEmpty() || !IsNoGroupsReply(reply))
                return SearchEnd::Unreadable;
            if (m_everyCategory)
                return std::nullopt;
            return SearchEnd::NoResults;
        }
        const int total = *page.total;

        qint64 offset = 0;
        for (bool first = true;; first = false) {
            ShowCount(total);
            if (!first) {
                reply = HttpGetTextOrThrow(m_http, GroupPageUrl(m_query, category, offset));
                page = ParseGroupPage(reply);
            }
            if (reply == kAllowanceUsedUpReply) {
                m_report.ShowNotice(GroupAllowanceNotice());
                break;
            }
            if (IsNoGroupsReply(reply))
                break;
            WritePage(page.records, total, number);
            // A page size of 0 or less cannot move the offset: every further request would fetch
            // the same page and add its groups again until the user stops. Such a pass ends after
            // its first page.
            if (m_pageSize <= 0)
                break;
            offset += m_pageSize;
            if (total < offset || Stopped())
                break;
        }
        return std::nullopt;
    }

    std::optional<int> ShownTotal(int total) const
    {
        return m_everyCategory ? std::nullopt : std::optional<int>(total);
    }

    void ShowCount(int total)
    {
        QString text = GroupCountText(Found(), ShownTotal(total));
        if (text == m_shownCount)
            return;
        m_shownCount = text;
        m_report.ShowGroupCount(m_shownCount);
    }

    void WritePage(const QList<GroupRecord>& records, int total, int number)
    {
        GroupPageStep step;
        step.firstRow = m_nextRow;
        step.rows.reserve(static_cast<size_t>(records.size()));
        for (const GroupRecord& r : records) {
            const QString row = QString::number(m_nextRow++);
            const QStringView cells[] = {kTicked, row, r.number, r.name, r.introduction};
            step.rows.push_back(GridCells::PackRow(cells, 5));
        }
        step.rowCount = m_nextRow;
        // Categories are counted in "all" mode: their totals do not add up to one maximum.
        step.progressMaximum = m_everyCategory ? kCategoryCount : total;
        step.progressPosition = m_everyCategory ? number : m_nextRow;
        step.countText = GroupCountText(Found(), ShownTotal(total));
        m_shownCount = step.countText;
        m_report.WriteGroupPage(std::move(step));
    }

    HttpClient& m_http;
    const GroupSearchQuery& m_query;
    const int m_pageSize;
    const std::atomic<bool>& m_stop;
    GroupSearchReport& m_report;
    const bool m_everyCategory;
    int m_nextRow = 1;
    QString m_shownCount;
};

} // namespace

GroupSearchQuery NewGroupSearchQuery(const QString& baseUrl, const QString& userName, const QString& digest,
                                     const QString& keywords, int scope, const QString& category,
                                     const QString& subCategory)
{
    GroupSearchQuery query{baseUrl, {}, digest, keywords, scope, category, subCategory, MakeRequestKey()};
    query.user = EncipherField(userName, query.key);
    return query;
}

QString GroupPageUrl(const GroupSearchQuery& query, const QString& category, qint64 offset)
{
    return MakeRequestUrl(query.baseUrl, QStringLiteral("getqun.asp"),
                          {query.user, query.digest, EscapeTypedField(query.keywords),
                           QString::number(query.scope), EscapeTypedField(category),
                           EscapeTypedField(query.subCategory), query.key, QString::number(offset)});
}

QString GroupAllowanceNotice()
{
    return QStringLiteral("QQ群流量不足，请充值。");
}

GroupSearchResult RunGroupSearch(HttpClient& http, const GroupSearchQuery& query, int pageSize,
                                 const std::atomic<bool>& stop, GroupSearchReport& report)
{
    SearchRun run(http, query, pageSize, stop, report);
    GroupSearchResult result;
    try {
        result.end = run.Run();
    } catch (const std::exception&) {
        // No reply, or anything else: the search ends quietly with the rows already written.
        result.end = SearchEnd::Failed;
    }
    result.groupsFound = run.Found();
    report.SearchEnded(result);
    return result;
}
