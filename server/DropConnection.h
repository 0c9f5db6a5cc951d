#pragma once

#include <string>

// Shuts down the accepted connection whose peer is addr:port, so the client gets no byte of a
// reply; what the server then writes fails quietly. False when no such connection was found.
bool DropConnection(const std::string& peerAddress, int peerPort);
