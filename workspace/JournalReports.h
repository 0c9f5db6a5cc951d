#pragma once

#include "workspace/GroupSearchLoop.h"
#include "workspace/MemberExtractionLoop.h"
#include "workspace/ResultsJournal.h"

#include <QThreadPool>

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

// The same for the batches of an extraction, which the journal keeps as the replies they are read
// from: a batch's reply is written before its rows reach the window. A large one is written on a
// thread of the report's own while the loop reads the rows out of it, so that where a core is to
// spare the journal costs the extraction almost no time; a small one here, at once (handing it
// over would cost more than it saves). Either way the next request goes out only after the window
// has the rows, so a kill loses at most the batch on its way, as before.
class JournalingExtractionReport final : public MemberExtractionReport
{
public:
    // Replies from this size on (about 3,000 members) are written beside the reading.
    static constexpr qsizetype kReplyWrittenBesideChars = 64 * 1024;

    JournalingExtractionReport(MemberExtractionReport& next, const JournalTicket& ticket)
        : m_next(next), m_ticket(ticket)
    {
        m_keeper.setMaxThreadCount(1);
    }
    ~JournalingExtractionReport() override { m_keeper.waitForDone(); }

    void BatchArrived(int firstRow, const QString& reply) override
    {
        if (!m_ticket.journal->Working())
            return;
        if (reply.size() < kReplyWrittenBesideChars) {
            m_ticket.journal->WriteMemberReply(m_ticket.epoch, firstRow, reply);
            return;
        }
        m_keeper.start([journal = m_ticket.journal, epoch = m_ticket.epoch, firstRow, reply] {
            journal->WriteMemberReply(epoch, firstRow, reply);
        });
    }
    void WriteMemberBatch(MemberBatchStep step) override
    {
        m_keeper.waitForDone();
        m_next.WriteMemberBatch(std::move(step));
    }
    void ShowNotice(const QString& text) override { m_next.ShowNotice(text); }
    void ExtractionEnded(const MemberExtractionResult& result) override
    {
        m_keeper.waitForDone();
        m_next.ExtractionEnded(result);
    }

private:
    MemberExtractionReport& m_next;
    const JournalTicket& m_ticket;
    QThreadPool m_keeper; // writes the large replies, one at a time
};
