#include "platform/echo_socket.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

#include "core/latency/pinger.h"
#include "platform/stamped_receive.h"

namespace ulz::echo {

const char* const kPermissionError =
    "Impossible d'envoyer un ping : le système refuse les sockets ICMP. Autorisez votre groupe "
    "dans net.ipv4.ping_group_range (sysctl) ou donnez à ce programme la capacité CAP_NET_RAW.";

icmp::IpAddress toIpAddress(const sockaddr_storage& address) {
    icmp::IpAddress ip;
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ip.family = icmp::Family::V6;
        std::memcpy(ip.bytes.data(), &v6.sin6_addr, 16);
    } else if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(ip.bytes.data(), &v4.sin_addr, 4);
    }
    return ip;
}

std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                    sizeof text);
    } else if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                    sizeof text);
    }
    return text;
}

std::optional<Target> pickTarget(const std::vector<NameResolution::Address>& addresses,
                                 AddressFamily family) {
    std::vector<IpVersion> versions;
    for (const auto& a : addresses) {
        versions.push_back(a.address.ss_family == AF_INET6 ? IpVersion::V6 : IpVersion::V4);
    }
    const auto order = addressOrder(versions, family);
    if (order.empty()) return std::nullopt;
    const auto& chosen = addresses[order.front()];
    Target target;
    target.address = chosen.address;
    target.length = chosen.length;
    target.ip = toIpAddress(target.address);
    return target;
}

std::uint16_t newIdentifier() {
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(std::random_device()())};
    return next.fetch_add(1);
}

std::string socketErrorText(int error) {
    if (error == EPERM || error == EACCES) return kPermissionError;
    const char* description = ::strerrordesc_np(error);
    return std::string("Impossible d'envoyer un ping : ") +
           (description ? description : "erreur " + std::to_string(error)) + ".";
}

namespace {

// A raw socket receives every ICMP message of the machine: the kernel keeps
// for it only the echo replies with our identifier, so that other traffic
// cannot fill its queue and crowd our replies out. (The sequence and the
// peer are still checked on reading.) The filter belongs to the socket, and a
// duplicate of the descriptor shares it: each echo service needs raw sockets
// of its own.
void keepOnlyOurReplies(int socket, bool v4, std::uint16_t identifier) {
    const std::uint32_t echoReply = v4 ? 0 : ICMP6_ECHO_REPLY;
    // The IPv4 message follows the IP header, whose length the first
    // instruction loads; an IPv6 raw socket sees the message alone.
    const sock_filter v4Program[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, echoReply, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_filter v6Program[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, echoReply, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    if (v4) {
        program.len = std::size(v4Program);
        program.filter = const_cast<sock_filter*>(v4Program);
    } else {
        program.len = std::size(v6Program);
        program.filter = const_cast<sock_filter*>(v6Program);
    }
    ::setsockopt(socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

}  // namespace

void configureEchoSocket(int socket, bool v4, bool raw, std::uint16_t identifier) {
    const int ttl = Pinger::kTtl;
    enableReceiveStamps(socket);
    // No send stamps but for the service that asks for them (a held socket
    // may have served another).
    const unsigned noSendStamps = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPING, &noSendStamps, sizeof noSendStamps);
    if (v4) {
        ::setsockopt(socket, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    } else {
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &ttl, sizeof ttl);
    }
    if (raw && !v4) {
        // A raw ICMPv6 socket also sees neighbour discovery; keep only replies.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ::setsockopt(socket, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }
    if (raw) keepOnlyOurReplies(socket, v4, identifier);
}

EchoSocket openEchoSocket(bool v4, const RawIcmpSockets& held, std::uint16_t identifier) {
    const int domain = v4 ? AF_INET : AF_INET6;
    const int protocol = v4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
    EchoSocket s;
    s.owned.reset(::socket(domain, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
    if (s.owned.get() >= 0) {
        s.fd = s.owned.get();
        s.kind = SocketKind::Datagram;
        configureEchoSocket(s.fd, v4, false, identifier);
        return s;
    }
    s.error = errno;
    const int kept = (v4 ? held.v4 : held.v6).get();
    if (kept >= 0) {
        s.fd = kept;
        s.held = true;
    } else {
        s.owned.reset(::socket(domain, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol));
        if (s.owned.get() < 0) {
            s.error = errno;
            return s;
        }
        s.fd = s.owned.get();
    }
    s.kind = SocketKind::Raw;
    s.error = 0;
    // A held socket is set up again each time: a test may hand the same one
    // to several services one after another.
    configureEchoSocket(s.fd, v4, true, identifier);
    return s;
}

void configureHeld(const RawIcmpSockets& held, std::uint16_t identifier) {
    if (held.v4.get() >= 0) configureEchoSocket(held.v4.get(), true, true, identifier);
    if (held.v6.get() >= 0) configureEchoSocket(held.v6.get(), false, true, identifier);
}

void discardWaiting(int socket) {
    std::uint8_t byte;
    while (::recv(socket, &byte, 1, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
    }
}

void clearPendingError(int socket) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
    // What waits on the error queue keeps the socket signalled until read.
    std::uint8_t byte;
    while (::recv(socket, &byte, 1, MSG_ERRQUEUE | MSG_DONTWAIT | MSG_TRUNC) >= 0) {
    }
}

}  // namespace ulz::echo
