#pragma once

#include "workspace/GroupSearchLoop.h"
#include "workspace/MemberExtractionLoop.h"
#include "workspace/ResultsJournal.h"

#include <memory>

// The journal a worker writes into and the epoch it was started in.
struct JournalTicket
{
    std::shared_ptr<ResultsJournal> journal = ResultsJournal::Off();
    quint64 epoch = 0;
};

// Between a loop and its report, on the worker's thread: each page goes into the journal in one
// transaction before the report hands it to the window, so a row the window shows is already
// kept when the program is killed.
class JournalingSearchReport final : public GroupSearchReport
{
public:
    JournalingSearchReport(GroupSearchReport& next, const JournalTicket& ticket)
        : m_next(next), m_ticket(ticket)
    {}

    void ShowGroupCount(const QString& text) override { m_next.ShowGroupCount(text); }
    void WriteGroupPage(GroupPageStep step) override
    {
        m_ticket.journal->WriteGroupPage(m_ticket.epoch, step.firstRow, step.rows, step.rowCount,
                                         step.countText);
        m_next.WriteGroupPage(std::move(step));
    }
    void ShowNotice(const QString& text) override { m_next.ShowNotice(text); }
    void SearchEnded(const GroupSearchResult& result) override { m_next.SearchEnded(result); }

private:
    GroupSearchReport& m_next;
    const JournalTicket& m_ticket;
};

// The same for the batches of an extraction.
class JournalingExtractionReport final : public MemberExtractionReport
{
public:
    JournalingExtractionReport(MemberExtractionReport& next, const JournalTicket& ticket)
        : m_next(next), m_ticket(ticket)
    {}

    void WriteMemberBatch(MemberBatchStep step) override
    {
        m_ticket.journal->WriteMemberBatch(m_ticket.epoch, step.firstRow, step.rows, step.rowCount);
        m_next.WriteMemberBatch(std::move(step));
    }
    void ShowNotice(const QString& text) override { m_next.ShowNotice(text); }
    void ExtractionEnded(const MemberExtractionResult& result) override { m_next.ExtractionEnded(result); }

private:
    MemberExtractionReport& m_next;
    const JournalTicket& m_ticket;
};
