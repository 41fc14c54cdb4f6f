// What the two echo services (the statistics test's pinger and the loaded
// line's prober) share below the packets: the ICMP socket a request goes out
// on, with its settings and its kernel filter, and the address it goes to.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/address_family.h"
#include "platform/fd.h"
#include "platform/icmp_packet.h"
#include "platform/name_resolution.h"

namespace ulz {

// Raw ICMP sockets opened while the process still held CAP_NET_RAW (see
// privileges.h); either may be closed (-1).
struct RawIcmpSockets {
    Fd v4;
    Fd v6;
};

namespace echo {

enum class SocketKind : int { None, Datagram, Raw };

// Why no ICMP socket opens, and what allows one.
extern const char* const kPermissionError;

// The address a request goes to.
struct Target {
    sockaddr_storage address{};
    socklen_t length = 0;
    icmp::IpAddress ip;
};

icmp::IpAddress toIpAddress(const sockaddr_storage& address);
// The numeric address, as inet_ntop writes it.
std::string addressText(const sockaddr_storage& address);

// The first of a host's addresses that the chosen IP version takes.
std::optional<Target> pickTarget(const std::vector<NameResolution::Address>& addresses,
                                 AddressFamily family);

// An identifier for the requests of one echo service: random, and another
// one at each call, so that two services of the program never take each
// other's replies (a raw socket's filter and its reader go by it).
std::uint16_t newIdentifier();

// Why no socket could be opened, for the user: the advice on permissions,
// or the system's reason.
std::string socketErrorText(int error);

// A socket for the echo requests of one IP version: the unprivileged
// datagram socket when the system allows it, else the raw socket of `held`
// (opened at the program's start; it keeps being owned by `held`), else a new
// raw socket, which needs CAP_NET_RAW. Each is set up for TTL 64 and kernel
// receive stamps; a raw one keeps only the echo replies that carry
// `identifier` (datagram sockets get their identifier from the kernel, which
// hands them only their own replies).
struct EchoSocket {
    Fd owned;     // the socket when it is not a held one
    int fd = -1;  // the socket to use; -1 when none opened
    SocketKind kind = SocketKind::None;
    bool held = false;
    int error = 0;  // errno of the last refusal when none opened

    bool raw() const { return kind == SocketKind::Raw; }
};
EchoSocket openEchoSocket(bool v4, const RawIcmpSockets& held, std::uint16_t identifier);

// TTL, receive stamps and, for a raw socket, the filters: for the raw
// sockets held since the start, set once by their user.
void configureEchoSocket(int socket, bool v4, bool raw, std::uint16_t identifier);

// The held raw sockets set up for their user at once, so that they stop
// queueing the machine's other ICMP messages long before the first request.
void configureHeld(const RawIcmpSockets& held, std::uint16_t identifier);

// Empties a socket's receive queue.
void discardWaiting(int socket);

// Reads and clears a socket's pending error (an ICMP error that came back
// for an earlier request) and empties its error queue, so that poll stops
// reporting them.
void clearPendingError(int socket);

}  // namespace echo
}  // namespace ulz
