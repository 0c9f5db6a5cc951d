#include "server/http/ConnectionSlots.h"

#include <algorithm>
#include <functional>
#include <iterator>

struct ConnectionSlots::Slot
{
    std::string address;
    std::weak_ptr<SlotHolder> holder;
    bool attached = false;
    bool counted = false;        // in its address's count and the open count
    bool pushOutPending = false; // chosen to make room before it had a holder
    std::size_t held = 0;
    std::uint64_t since = 0;
    std::list<Slot*>::iterator place; // among its address's slots, while counted
};

bool ConnectionSlots::ByHeld::operator()(const Slot* a, const Slot* b) const
{
    if (a->held != b->held)
        return a->held > b->held;
    if (a->since != b->since)
        return a->since < b->since;
    return std::less<const Slot*>()(a, b);
}

ConnectionSlots::ConnectionSlots(Limits limits) : m_limits(limits) {}

ConnectionSlots::Ticket ConnectionSlots::Take(const std::string& address, bool anyCount)
{
    auto slot = std::make_unique<Slot>();
    slot->address = address;
    std::shared_ptr<SlotHolder> pushed;
    {
        std::lock_guard lock(m_mutex);
        Address& from = m_addresses[address];
        bool admit = anyCount || from.count < m_limits.perAddress;
        if (admit && m_open >= m_limits.connections) {
            const auto busiest =
                std::max_element(m_addresses.begin(), m_addresses.end(), [](const auto& a, const auto& b) {
                    return a.second.count < b.second.count;
                });
            admit = busiest->second.count > from.count + 1;
            if (admit) {
                Slot* newest = busiest->second.connections.back();
                if (newest->attached)
                    pushed = newest->holder.lock(); // null if it is ending anyway
                else
                    newest->pushOutPending = true;
                UncountLocked(*newest);
            }
        }
        if (admit) {
            CountLocked(*slot, true);
        } else {
            if (from.count == 0)
                m_addresses.erase(address);
            slot.reset();
        }
    }
    if (pushed)
        pushed->PushOut();
    return slot ? Ticket(this, std::move(slot)) : Ticket();
}

ConnectionSlots::Counts ConnectionSlots::CountsNow() const
{
    std::lock_guard lock(m_mutex);
    return {m_open, m_held, m_cut, m_released};
}

std::vector<std::shared_ptr<SlotHolder>> ConnectionSlots::Holders() const
{
    std::vector<std::shared_ptr<SlotHolder>> holders;
    std::lock_guard lock(m_mutex);
    for (const auto& [address, held] : m_addresses) {
        for (const Slot* slot : held.connections) {
            if (std::shared_ptr<SlotHolder> holder = slot->holder.lock())
                holders.push_back(std::move(holder));
        }
    }
    return holders;
}

bool ConnectionSlots::CountLocked(Slot& slot, bool anyCount)
{
    Address& address = m_addresses[slot.address];
    if (!anyCount && address.count >= m_limits.perAddress) {
        if (address.count == 0)
            m_addresses.erase(slot.address);
        return false;
    }
    ++address.count;
    address.connections.push_back(&slot);
    slot.place = std::prev(address.connections.end());
    slot.counted = true;
    ++m_open;
    return true;
}

void ConnectionSlots::UncountLocked(Slot& slot)
{
    if (!slot.counted)
        return;
    slot.counted = false;
    const auto address = m_addresses.find(slot.address);
    address->second.connections.erase(slot.place);
    if (--address->second.count == 0)
        m_addresses.erase(address);
    --m_open;
}

void ConnectionSlots::HoldLocked(Slot& slot, std::size_t bytes)
{
    if (slot.held > 0) {
        m_holding.erase(&slot);
        m_held -= slot.held;
        m_released += slot.held;
    }
    slot.held = bytes;
    if (bytes > 0) {
        slot.since = ++m_clock;
        m_holding.insert(&slot);
        m_held += bytes;
    }
}

ConnectionSlots::Ticket::Ticket(ConnectionSlots* owner, std::unique_ptr<Slot> slot)
    : m_owner(owner), m_slot(std::move(slot))
{}

ConnectionSlots::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(other.m_owner), m_slot(std::move(other.m_slot))
{}

ConnectionSlots::Ticket& ConnectionSlots::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        Release();
        m_owner = other.m_owner;
        m_slot = std::move(other.m_slot);
    }
    return *this;
}

ConnectionSlots::Ticket::~Ticket()
{
    Release();
}

void ConnectionSlots::Ticket::Release()
{
    if (!m_slot)
        return;
    {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->UncountLocked(*m_slot);
        m_owner->HoldLocked(*m_slot, 0);
    }
    m_slot.reset();
}

void ConnectionSlots::Ticket::Attach(std::weak_ptr<SlotHolder> holder)
{
    bool pushOut = false;
    {
        std::lock_guard lock(m_owner->m_mutex);
        m_slot->holder = holder;
        m_slot->attached = true;
        pushOut = m_slot->pushOutPending;
    }
    if (pushOut) {
        if (const std::shared_ptr<SlotHolder> now = holder.lock())
            now->PushOut();
    }
}

bool ConnectionSlots::Ticket::MoveTo(const std::string& address)
{
    std::lock_guard lock(m_owner->m_mutex);
    Slot& slot = *m_slot;
    if (slot.address == address)
        return true;
    if (!slot.counted) { // pushed out: it ends anyway
        slot.address = address;
        return true;
    }
    const std::string before = slot.address;
    m_owner->UncountLocked(slot);
    slot.address = address;
    if (m_owner->CountLocked(slot, false))
        return true;
    slot.address = before;
    m_owner->CountLocked(slot, true);
    return false;
}

void ConnectionSlots::Ticket::Hold(std::size_t bytes)
{
    std::vector<std::weak_ptr<SlotHolder>> cut;
    {
        std::lock_guard lock(m_owner->m_mutex);
        m_owner->HoldLocked(*m_slot, bytes);
        while (m_owner->m_held > m_owner->m_limits.replyBytes && !m_owner->m_holding.empty()) {
            Slot* most = *m_owner->m_holding.begin();
            m_owner->HoldLocked(*most, 0); // its bytes are dropped with its connection at once
            cut.push_back(most->holder);
            ++m_owner->m_cut;
        }
    }
    for (const std::weak_ptr<SlotHolder>& holder : cut) {
        if (const std::shared_ptr<SlotHolder> now = holder.lock())
            now->Cut();
    }
}
