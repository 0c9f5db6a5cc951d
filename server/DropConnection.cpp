/*
 * Finds a client's socket by walking the process's open descriptors and comparing their peers,
 * then shuts the match down in both directions. The descriptor stays open for its owner to close:
 * closing it here would free its number for reuse while the owner still holds it.
 */
#include "server/DropConnection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool PeerIs(int fd, const std::string& address, int port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    // Fails for files, pipes and listening sockets, which therefore never match.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    int peerPort = 0;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        peerPort = ntohs(in->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        peerPort = ntohs(in6->sin6_port);
    } else {
        return false;
    }
    // Addresses are compared as text, so the caller must spell them as inet_ntop does.
    return peerPort == port && address == text;
}

} // namespace

// The HTTP library hides the socket of a request from its handlers; the peer's address and
// port name it uniquely among this process's sockets.
bool DropConnection(const std::string& peerAddress, int peerPort)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return false;
    bool dropped = false;
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor that this walk itself
        // opened.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(dir))
            continue;
        if (PeerIs(static_cast<int>(fd), peerAddress, peerPort)) {
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            dropped = true;
            break;
        }
    }
    closedir(dir);
    return dropped;
}
