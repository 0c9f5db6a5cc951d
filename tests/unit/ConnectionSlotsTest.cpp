// The connection slots of the HTTP front with holders that only record what they are told: the
// caps, the room a full server makes, a ticket that moves to the client a balancer names, and
// the budget of reply bytes, which cuts the connection holding the most first.

#include "server/http/ConnectionSlots.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Recorder : SlotHolder
{
    int pushedOut = 0;
    int cut = 0;
    int finished = 0;
    void PushOut() override { ++pushedOut; }
    void Cut() override { ++cut; }
    void Finish() override { ++finished; }
};

struct Held
{
    ConnectionSlots::Ticket ticket;
    std::shared_ptr<Recorder> holder = std::make_shared<Recorder>();
};

Held Take(ConnectionSlots& connections, const std::string& address, bool anyCount = false)
{
    Held held{connections.Take(address, anyCount)};
    if (held.ticket)
        held.ticket.Attach(held.holder);
    return held;
}

} // namespace

class TestConnectionSlots : public QObject
{
    Q_OBJECT

private slots:
    // A ticket counts from Take until it is destroyed or moved away; an address's cap refuses.
    void ticketsCountWhileTheyLive()
    {
        ConnectionSlots connections({10, 2, 1000});
        {
            Held a = Take(connections, "a");
            Held b = Take(connections, "a");
            QVERIFY(a.ticket && b.ticket);
            QVERIFY(!Take(connections, "a").ticket);
            QCOMPARE(connections.CountsNow().open, 2);
            ConnectionSlots::Ticket moved = std::move(a.ticket);
            QCOMPARE(connections.CountsNow().open, 2);
        }
        QCOMPARE(connections.CountsNow().open, 0);
        QVERIFY(Take(connections, "a").ticket);
    }

    // Full: the newest connection of the busiest address is pushed out for another address's
    // client, unless the newcomer's address is about as busy itself.
    void fullServerPushesOutTheBusiestsNewest()
    {
        ConnectionSlots connections({4, 10, 1000});
        std::vector<Held> held;
        for (const char* address : {"a", "a", "a", "b"})
            held.push_back(Take(connections, address));
        Held newcomer = Take(connections, "c");
        QVERIFY(newcomer.ticket);
        QCOMPARE(held[0].holder->pushedOut + held[1].holder->pushedOut, 0);
        QCOMPARE(held[2].holder->pushedOut, 1);
        QCOMPARE(connections.CountsNow().open, 4);
        // a: 2, b: 1, c: 1; b's newcomer is about as busy as a.
        QVERIFY(!Take(connections, "b").ticket);
    }

    // A push-out chosen before the ticket had a holder is told once it has one.
    void pushOutBeforeAttachIsTold()
    {
        ConnectionSlots connections({2, 10, 1000});
        const Held first = Take(connections, "a");
        ConnectionSlots::Ticket second = connections.Take("a");
        const Held third = Take(connections, "b");
        QVERIFY(third.ticket);
        auto late = std::make_shared<Recorder>();
        second.Attach(late);
        QCOMPARE(late->pushedOut, 1);
        QCOMPARE(first.holder->pushedOut, 0);
    }

    // A balancer's connection counts for the client it names; that client's cap holds.
    void ticketMovesToTheClientNamed()
    {
        ConnectionSlots connections({10, 1, 1000});
        Held first = Take(connections, "proxy", true);
        Held second = Take(connections, "proxy", true);
        QVERIFY(first.ticket && second.ticket);
        QVERIFY(first.ticket.MoveTo("client"));
        QVERIFY(!second.ticket.MoveTo("client"));
        QVERIFY(second.ticket.MoveTo("other"));
        QVERIFY(!Take(connections, "client").ticket);
        QVERIFY(Take(connections, "proxy").ticket);
        QCOMPARE(connections.CountsNow().open, 2);
    }

    // Past the budget the connection holding the most is cut, of two holding as much the one
    // that held first; bytes given back free the budget.
    void budgetCutsTheMostFirst()
    {
        ConnectionSlots connections({10, 10, 100});
        std::vector<Held> held;
        for (int i = 0; i < 5; ++i)
            held.push_back(Take(connections, "a"));
        held[0].ticket.Hold(30);
        held[1].ticket.Hold(40);
        held[2].ticket.Hold(30);
        QCOMPARE(connections.CountsNow().heldBytes, std::size_t{100});
        held[3].ticket.Hold(20);
        QCOMPARE(held[1].holder->cut, 1);
        QCOMPARE(connections.CountsNow().heldBytes, std::size_t{80});
        held[4].ticket.Hold(25);
        QCOMPARE(held[0].holder->cut, 1);
        QCOMPARE(connections.CountsNow().heldBytes, std::size_t{75});
        for (const int untouched : {2, 3, 4})
            QCOMPARE(held[static_cast<size_t>(untouched)].holder->cut, 0);
        for (Held& each : held)
            each.ticket.Hold(0);
        const ConnectionSlots::Counts counts = connections.CountsNow();
        QCOMPARE(counts.heldBytes, std::size_t{0});
        QCOMPARE(counts.cut, 2L);
    }
};

QTEST_GUILESS_MAIN(TestConnectionSlots)
#include "ConnectionSlotsTest.moc"
