#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// One client connection of the HTTP front: who it is, the bytes received and not yet served,
// and the moment by which it must have shown progress.
struct HttpConnection
{
    int socket = -1;
    std::string peerAddress;
    int peerPort = 0;
    std::string localAddress;
    int localPort = 0;
    std::string received;
    size_t scanned = 0;    // how far `received` is known to hold no end of a head
    int served = 0;        // requests answered on it
    bool draining = false; // its last reply is out; what it still sends is read and dropped
    size_t drained = 0;
    std::atomic<std::int64_t> deadline{0}; // steady-clock nanoseconds; ended when it passes
};
