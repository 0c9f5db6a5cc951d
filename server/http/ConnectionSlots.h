#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// What the slots ask of the connection that holds a ticket. Both calls come from whichever
// thread admitted a newcomer or added reply bytes, so a holder posts them to its own strand.
class SlotHolder
{
public:
    virtual ~SlotHolder() = default;
    // Make room for a client of another address: end with 503, after the reply under way.
    virtual void PushOut() = 0;
    // The server holds more reply bytes than it allows and this connection holds the most:
    // end it now, dropping what it holds.
    virtual void Cut() = 0;
    // The server stops: answer the request under way, if any, with Connection: close and end;
    // a connection waiting for a request ends at once.
    virtual void Finish() = 0;
};

// The connections a server holds, by client address, and the reply bytes they hold that their
// clients have not read. A connection holds a Ticket for as long as it lives: the caps count it
// from Take until the ticket is destroyed (or its connection is pushed out), whatever path the
// connection ends by.
class ConnectionSlots
{
    struct Slot;

public:
    struct Limits
    {
        int connections = 4096; // in all
        int perAddress = 64;
        std::size_t replyBytes = 0; // held for clients in all; past it the one holding most is cut
    };

    struct Counts
    {
        int open = 0;
        std::size_t heldBytes = 0;     // reply bytes that clients have not read yet
        long cut = 0;                  // connections cut for the reply bytes since the start
        std::size_t releasedBytes = 0; // reply bytes given back since the start
    };

    class Ticket
    {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        explicit operator bool() const { return m_slot != nullptr; }
        // Who to tell of a push-out or a cut; a push-out chosen before this is told at once.
        void Attach(std::weak_ptr<SlotHolder> holder);
        // Counts the connection under `address` from now on (the client a trusted proxy speaks
        // for); false, and counted as before, when that address has all its connections.
        bool MoveTo(const std::string& address);
        // The reply bytes the connection holds now (0 once its client has taken the reply).
        void Hold(std::size_t bytes);

    private:
        friend class ConnectionSlots;
        Ticket(ConnectionSlots* owner, std::unique_ptr<Slot> slot);
        void Release();

        ConnectionSlots* m_owner = nullptr;
        std::unique_ptr<Slot> m_slot;
    };

    explicit ConnectionSlots(Limits limits);
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // A slot for a connection from `address`, or an empty ticket when its address has all its
    // connections or the server is full. A full server makes room by pushing out the newest
    // connection of the address with the most, unless the newcomer's own address is about as
    // busy: so a few addresses that fill the server cannot keep out a client from another one.
    // `anyCount` admits past the address's own cap (a trusted proxy, counted by its clients).
    Ticket Take(const std::string& address, bool anyCount = false);
    Counts CountsNow() const;
    // The holders of every connection counted now.
    std::vector<std::shared_ptr<SlotHolder>> Holders() const;
    int MaxConnections() const { return m_limits.connections; }

private:
    struct ByHeld
    {
        bool operator()(const Slot* a, const Slot* b) const;
    };
    struct Address
    {
        int count = 0;
        std::list<Slot*> connections; // oldest first
    };

    // Under the lock: counts `slot` under its address; false when the address is full.
    bool CountLocked(Slot& slot, bool anyCount);
    void UncountLocked(Slot& slot);
    void HoldLocked(Slot& slot, std::size_t bytes);

    const Limits m_limits;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Address> m_addresses;
    std::set<Slot*, ByHeld> m_holding; // the slots that hold reply bytes, the most first
    int m_open = 0;
    std::size_t m_held = 0;
    std::size_t m_released = 0;
    long m_cut = 0;
    std::uint64_t m_clock = 0; // orders slots that hold as much: the one that held first goes first
};
