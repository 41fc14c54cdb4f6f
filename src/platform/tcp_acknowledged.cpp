/*
 * Identifies a connected TCP socket by its two addresses and its kernel cookie, then asks the
 * kernel's sock_diag netlink interface about that connection by identity alone.
 * identifyTcpConnection must run while the descriptor is open and connected, and its result is
 * what tcpProgress and acknowledgedBytes take. tcpProgress sends one query asking only for the
 * TCP_INFO attribute and reads one reply. From it, it keeps the acknowledged byte count and the
 * two round-trip estimates. acknowledgedBytes narrows that to the byte count.
 */
#include "platform/tcp_acknowledged.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/fd.h"

namespace ulz {

namespace {

// Copies an address and its port into the request's form (network order).
void putAddress(const sockaddr_storage& address, __be16& port, __be32 (&words)[4]) {
    // Anything not IPv4 is read as IPv6; identifyTcpConnection lets only these two families
    // through.
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        port = v4.sin_port;
        // An IPv4 address fills only the first of the four words; the rest stay zero from the
        // query's value initialisation.
        std::memcpy(words, &v4.sin_addr, sizeof v4.sin_addr);
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = v6.sin6_port;
        std::memcpy(words, &v6.sin6_addr, sizeof v6.sin6_addr);
    }
}

}  // namespace

std::optional<TcpConnection> identifyTcpConnection(int fd) {
    TcpConnection c;
    socklen_t size = sizeof c.local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&c.local), &size) != 0) return std::nullopt;
    size = sizeof c.peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&c.peer), &size) != 0) return std::nullopt;
    // Both ends must share one IP family, since the request carries a single family for local and
    // peer.
    if (c.local.ss_family != c.peer.ss_family ||
        (c.local.ss_family != AF_INET && c.local.ss_family != AF_INET6)) {
        return std::nullopt;
    }
    size = sizeof c.cookie;
    if (::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &c.cookie, &size) != 0) return std::nullopt;
    return c;
}

std::optional<TcpProgress> tcpProgress(const TcpConnection& connection) {
    const Fd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.get() < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = static_cast<__u8>(connection.local.ss_family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    // Extension bits are numbered from the attribute type minus one, so this asks for the
    // INET_DIAG_INFO attribute alone.
    query.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    // Every state matches, so a connection its owner already closed is still found while the
    // kernel finishes sending.
    query.request.idiag_states = ~0U;
    putAddress(connection.local, query.request.id.idiag_sport, query.request.id.idiag_src);
    putAddress(connection.peer, query.request.id.idiag_dport, query.request.id.idiag_dst);
    // The 64-bit cookie goes low half first, high half second.
    query.request.id.idiag_cookie[0] = static_cast<__u32>(connection.cookie);
    query.request.id.idiag_cookie[1] = static_cast<__u32>(connection.cookie >> 32);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.get(), &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof query)) {
        return std::nullopt;
    }
    // The kernel answers within sendto: the socket's description and its
    // attributes, or an error when there is no such connection.
    alignas(nlmsghdr) char reply[8192];
    // Non-blocking: if no reply is queued the call fails at once rather than waiting.
    const ssize_t got = ::recv(diag.get(), reply, sizeof reply, MSG_DONTWAIT);
    if (got < 0) return std::nullopt;
    const auto length = static_cast<unsigned>(got);
    const auto* message = reinterpret_cast<const nlmsghdr*>(reply);
    // An error answer, such as for an unknown connection, carries NLMSG_ERROR as its type and is
    // rejected here.
    if (!NLMSG_OK(message, length) || message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return std::nullopt;
    }
    const auto* description = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // The attribute bytes after the fixed description; RTA_NEXT subtracts each attribute's aligned
    // length from it until RTA_OK fails.
    auto room = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof *description));
    for (auto* attribute = reinterpret_cast<const rtattr*>(description + 1);
         RTA_OK(attribute, room); attribute = RTA_NEXT(attribute, room)) {
        if (attribute->rta_type != INET_DIAG_INFO) continue;
        tcp_info info{};
        const std::size_t size = RTA_PAYLOAD(attribute);
        // Kernels before 4.1 give a shorter record, without the field.
        if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
            return std::nullopt;
        }
        // A record shorter than tcp_info leaves the remaining fields zero; a longer one is cut to
        // tcp_info's size.
        std::memcpy(&info, RTA_DATA(attribute), std::min(size, sizeof info));
        return TcpProgress{.bytesAcked = info.tcpi_bytes_acked,
                           .smoothedRttUs = info.tcpi_rtt,
                           .receiveRttUs = info.tcpi_rcv_rtt};
    }
    return std::nullopt;  // TIME_WAIT: no TCP_INFO
}

std::optional<std::uint64_t> acknowledgedBytes(const TcpConnection& connection) {
    const std::optional<TcpProgress> progress = tcpProgress(connection);
    if (!progress) return std::nullopt;
    return progress->bytesAcked;
}

}  // namespace ulz
