// How many bytes of a TCP connection its peer has acknowledged: the bytes that
// went over the line, where the bytes handed to the socket also count what
// still waits in the kernel's send buffer (up to megabytes once autotuned).
// The connection is asked for by its addresses and the kernel's cookie
// (sock_diag), not through a descriptor: so any thread may read it, and it is
// still read after its owner closed it while the kernel sends the rest.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace ulz {

struct TcpConnection {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    // SO_COOKIE: never given to another socket while the system runs.
    std::uint64_t cookie = 0;
};

// The connection behind the TCP socket `fd`, once connected.
std::optional<TcpConnection> identifyTcpConnection(int fd);

// The bytes sent on the connection and acknowledged by the peer (TCP_INFO's
// tcpi_bytes_acked: an acknowledged FIN counts one more, and so does the SYN
// of a connection opened from this side). Nothing once the connection is
// gone (closed, or in TIME_WAIT) or when the system cannot tell.
std::optional<std::uint64_t> acknowledgedBytes(const TcpConnection& connection);

// What the kernel knows of a connection's progress, read in one query.
struct TcpProgress {
    std::uint64_t bytesAcked = 0;  // as acknowledgedBytes
    // The kernel's smoothed round-trip time (TCP_INFO's tcpi_rtt), in
    // microseconds: what the connection's own packets wait in the queues of
    // the line, the reason it grows when a transfer fills a deep queue. It
    // is measured on the data this side sends: a side that only receives
    // keeps the handshake's.
    std::uint32_t smoothedRttUs = 0;
    // The receiver's estimate (tcpi_rcv_rtt), in microseconds, from the time
    // the peer takes to echo this side's timestamps: the round trip as the
    // received data sees it. 0 until measured.
    std::uint32_t receiveRttUs = 0;
};
std::optional<TcpProgress> tcpProgress(const TcpConnection& connection);

}  // namespace ulz
