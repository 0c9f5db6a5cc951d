#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The addresses a connection may come from to be taken as a balancer: ADDRESS or
// ADDRESS/PREFIX, IPv4 or IPv6.
struct AddressRange
{
    boost::asio::ip::address network;
    int prefix = 0;

    // Nothing unless `text` is an address, with a prefix no longer than the address.
    static std::optional<AddressRange> Parse(const std::string& text);
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) counts as the IPv4 address.
    bool Contains(const boost::asio::ip::address& address) const;
};

// The address as the server names a client: IPv4 addresses that reached an IPv6 socket as
// ::ffff:a.b.c.d are written a.b.c.d.
std::string AddressText(const boost::asio::ip::address& address);

// The PROXY protocol header (version 1, text, or version 2, binary) that a balancer sends before
// the first request of a connection, saying for which client it speaks.
struct ProxyHeader
{
    enum class State
    {
        NeedMore, // what came so far may still become a header
        Done,
        Bad
    };
    State state = State::NeedMore;
    std::size_t length = 0; // of the header, once Done
    // The client's address; empty when the balancer speaks for itself (a health check:
    // version 1 UNKNOWN, version 2 LOCAL, or an address family other than IPv4 and IPv6).
    std::string client;
};

// Reads the header at the start of `bytes`.
ProxyHeader ReadProxyHeader(std::string_view bytes);
// Whether `bytes` begin as a PROXY header of either version does.
bool StartsLikeProxyHeader(std::string_view bytes);
