#pragma once

// A scripted HttpClient and recording reporters for the search and extraction loop tests.

#include "service/HttpClient.h"
#include "service/ServiceProtocol.h"
#include "workspace/GridCells.h"
#include "workspace/GroupSearchLoop.h"
#include "workspace/MemberExtractionLoop.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

// A page's or a batch's rows as the grid shows them: five cells a group row, four a member row.
inline QList<QStringList> GridRows(const GridCells::Blocks& rows, int columns)
{
    QList<QStringList> cells;
    cells.reserve(static_cast<qsizetype>(rows.size()));
    for (const GridCells::Block& row : rows)
        cells.append(GridCells::UnpackRow(row, columns));
    return cells;
}
inline QList<QStringList> GridRows(const GroupPageStep& page)
{
    return GridRows(page.rows, 5);
}
inline QList<QStringList> GridRows(const MemberBatchStep& batch)
{
    return GridRows(batch.rows, 4);
}

// In a reply script: the request brings no reply at all.
inline const QString kNoReply = QStringLiteral("<no reply>");

// Answers each request with the next scripted reply and records the URLs asked for. A request
// beyond the script gets an empty reply and is counted as unexpected.
class ScriptedHttp final : public HttpClient
{
public:
    explicit ScriptedHttp(QStringList script = {}) : replies(std::move(script)) {}

    QString Get(const QString& url) override
    {
        urls.append(url);
        if (beforeReply)
            beforeReply(int(urls.size()));
        if (replies.isEmpty()) {
            ++unexpected;
            return {};
        }
        const QString reply = replies.takeFirst();
        if (reply == kNoReply)
            throw TransportError("scripted: no reply");
        return reply;
    }

    // The decoded fields of request i.
    QStringList Fields(qsizetype i) const
    {
        const QByteArray url = urls.at(i).toLatin1();
        return DecodeRequestFields(url.mid(url.indexOf("?str=") + 5));
    }

    QStringList replies;
    QStringList urls;
    int unexpected = 0;
    // Runs while request n (from 1) is in flight, e.g. to click stop.
    std::function<void(int)> beforeReply;
};

class RecordingSearchReport final : public GroupSearchReport
{
public:
    void ShowGroupCount(const QString& text) override { panelTexts.append(text); }
    void WriteGroupPage(GroupPageStep step) override
    {
        panelTexts.append(step.countText);
        pages.push_back(std::move(step));
    }
    void ShowNotice(const QString& text) override { notices.append(text); }
    void SearchEnded(const GroupSearchResult& end) override
    {
        ++ended;
        result = end;
    }

    // Every row written, as "row:number".
    QStringList Rows() const
    {
        QStringList rows;
        for (const GroupPageStep& page : pages) {
            const QList<QStringList> cells = GridRows(page);
            for (qsizetype i = 0; i < cells.size(); ++i)
                rows.append(QString::number(page.firstRow + i) + u':' + cells[i][2]);
        }
        return rows;
    }

    std::vector<GroupPageStep> pages;
    QStringList panelTexts; // panel 3 in the order set, whether alone or with a page
    QStringList notices;
    int ended = 0;
    GroupSearchResult result;
};

class RecordingExtractionReport final : public MemberExtractionReport
{
public:
    void BatchArrived(int firstRow, const QString& reply) override
    {
        calls.append(QStringLiteral("arrived %1 ").arg(firstRow) + reply);
    }
    void WriteMemberBatch(MemberBatchStep step) override
    {
        calls.append(QStringLiteral("rows %1").arg(step.firstRow));
        batches.push_back(std::move(step));
    }
    void ShowNotice(const QString& text) override { notices.append(text); }
    void ExtractionEnded(const MemberExtractionResult& end) override
    {
        ++ended;
        result = end;
    }

    std::vector<MemberBatchStep> batches;
    QStringList calls; // BatchArrived and WriteMemberBatch, in order
    QStringList notices;
    int ended = 0;
    MemberExtractionResult result;
};
