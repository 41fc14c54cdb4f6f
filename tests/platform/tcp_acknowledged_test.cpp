// What a TCP connection's peer has acknowledged, read by addresses and cookie,
// on loopback: a peer that reads nothing holds the figure below what was
// written, and the figure keeps moving after the writer has closed its socket.
#include "platform/tcp_acknowledged.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "platform/fd.h"

namespace ulz {
namespace {

using namespace std::chrono_literals;

struct Pair {
    Fd reader;  // connects, with a small receive buffer
    Fd writer;  // accepted, as the data connection of an active-mode upload is
};

// Fills `pair`; its writer stays -1 when something failed.
void connectPair(Pair& pair) {
    const Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    pair.reader.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4096;
    ::setsockopt(pair.reader.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(pair.reader.get(), reinterpret_cast<sockaddr*>(&address), size) != 0) return;
    pair.writer.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    const int large = 1 << 20;
    ::setsockopt(pair.writer.get(), SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
}

// Writes until the kernel takes no more; the bytes it took.
std::uint64_t fill(int fd) {
    const std::string chunk(65536, 'A');
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n <= 0) return written;
        written += static_cast<std::uint64_t>(n);
    }
}

std::uint64_t drain(int fd, std::uint64_t bytes) {
    char buffer[65536];
    std::uint64_t read = 0;
    while (read < bytes) {
        const ssize_t n = ::read(fd, buffer, std::min<std::uint64_t>(sizeof buffer, bytes - read));
        if (n <= 0) break;
        read += static_cast<std::uint64_t>(n);
    }
    return read;
}

TEST(TcpAcknowledgedTest, CountsWhatThePeerTookEvenAfterTheWriterClosed) {
    Pair pair;
    connectPair(pair);
    ASSERT_GE(pair.writer.get(), 0);
    const std::optional<TcpConnection> connection = identifyTcpConnection(pair.writer.get());
    ASSERT_TRUE(connection);
    EXPECT_EQ(acknowledgedBytes(*connection), 0u) << "the peer's SYN is not counted";

    const std::uint64_t written = fill(pair.writer.get());
    std::this_thread::sleep_for(50ms);
    const std::optional<std::uint64_t> held = acknowledgedBytes(*connection);
    ASSERT_TRUE(held);
    // Only what fits the reader's small window went over; the rest waits.
    EXPECT_LT(*held + 100000, written) << "written " << written;

    // The writer lets go of its socket: the kernel still sends the rest.
    pair.writer.reset(-1);
    const std::optional<std::uint64_t> orphan = acknowledgedBytes(*connection);
    ASSERT_TRUE(orphan) << "a closed socket still sending is still there";
    EXPECT_EQ(*orphan, *held);

    const std::uint64_t half = written / 2;
    ASSERT_EQ(drain(pair.reader.get(), half), half);
    std::optional<std::uint64_t> later;
    for (int i = 0; i < 100; ++i) {
        later = acknowledgedBytes(*connection);
        if (later && *later >= half) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(later);
    EXPECT_GE(*later, half);
    EXPECT_LE(*later, written);
    // The same query carries the smoothed round-trip time, measured by now.
    const std::optional<TcpProgress> progress = tcpProgress(*connection);
    ASSERT_TRUE(progress);
    EXPECT_GE(progress->bytesAcked, *later);
    EXPECT_GT(progress->smoothedRttUs, 0u);
    EXPECT_LT(progress->smoothedRttUs, 1000000u) << "loopback";

    // Once all is through and the FIN acknowledged, the connection waits out
    // its time without figures, or shows all of it and the FIN.
    ASSERT_EQ(drain(pair.reader.get(), written), written - half);
    std::this_thread::sleep_for(50ms);
    const std::optional<std::uint64_t> last = acknowledgedBytes(*connection);
    if (last) {
        EXPECT_EQ(*last, written + 1);
    }
}

TEST(TcpAcknowledgedTest, AnotherConnectionOnTheSameAddressesIsNotTakenForIt) {
    Pair pair;
    connectPair(pair);
    ASSERT_GE(pair.writer.get(), 0);
    std::optional<TcpConnection> connection = identifyTcpConnection(pair.writer.get());
    ASSERT_TRUE(connection);
    connection->cookie += 1;
    EXPECT_FALSE(acknowledgedBytes(*connection));
}

TEST(TcpAcknowledgedTest, OnlyConnectedTcpSocketsAreNamed) {
    const Fd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const Fd unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_FALSE(identifyTcpConnection(unconnected.get()));
    EXPECT_FALSE(identifyTcpConnection(-1));
    // A connected datagram socket has addresses but no TCP connection.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(9);
    ASSERT_EQ(::connect(udp.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::optional<TcpConnection> notTcp = identifyTcpConnection(udp.get());
    if (notTcp) {
        EXPECT_FALSE(acknowledgedBytes(*notTcp));
    }
}

}  // namespace
}  // namespace ulz
