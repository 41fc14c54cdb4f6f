// Reading the interface table: RTM_GETLINK requests over a NETLINK_ROUTE
// socket, a dump for the whole table or a plain request for one link. A failed
// or truncated answer is retried on a fresh socket, so that no datagram left
// over from it can be taken for part of the next answer.
#include "platform/linux_interface_table.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <utility>

#include "platform/link_dump.h"

namespace ulz {

namespace {

// A request retried this many times in a row is given up (failure) or, for a
// dump, taken as it is (the table kept changing while it was written).
constexpr int kAttempts = 3;
// The kernel writes dump datagrams of up to 32 KiB when the reader offers that
// much; a larger one (a single huge link message) makes the buffer grow.
constexpr std::size_t kInitialBufferSize = 32 * 1024;
constexpr std::size_t kMaxBufferSize = 1024 * 1024;
// The kernel answers at once; the limit only keeps a collector tick from
// hanging should it not.
constexpr timeval kSocketTimeout{1, 0};

struct LinkRequest {
    nlmsghdr header;
    ifinfomsg info;
};

}  // namespace

LinuxInterfaceTable::~LinuxInterfaceTable() {
    closeSocket();
}

std::vector<InterfaceRow> LinuxInterfaceTable::read() {
    const std::lock_guard lock(mutex_);
    std::vector<InterfaceRow> rows;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (fd_ < 0 && !openSocket()) return {};
        const Outcome outcome = dump(rows);
        if (outcome == Outcome::Complete) return rows;
        if (outcome == Outcome::Interrupted) {
            // Every link the dump did list is real and counted once; only one
            // that came or went during it may be missing.
            if (attempt == kAttempts) return rows;
            continue;
        }
        closeSocket();
        // Asking again would only make the caller wait that much longer.
        if (outcome == Outcome::TimedOut) return {};
    }
    return {};
}

std::optional<InterfaceRow> LinuxInterfaceTable::readLink(int index) {
    // The kernel looks a link up by name when the index is not positive.
    if (index <= 0) return std::nullopt;
    const std::lock_guard lock(mutex_);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (fd_ < 0 && !openSocket()) return std::nullopt;
        const std::uint32_t sequence = ++sequence_;
        LinkDumpParser parser(sequence, LinkDumpParser::Answer::OneLink);
        const Transfer transfer = exchange(index, sequence, parser);
        if (transfer == Transfer::Ended) {
            if (parser.state() == LinkDumpParser::State::Done) {
                // The link's whole message was read: left out as malformed, or
                // not the one asked for, it would be the same when asked again.
                std::vector<InterfaceRow> rows = parser.takeRows();
                if (rows.size() != 1 || rows.front().index != index) return std::nullopt;
                return std::move(rows.front());
            }
            // A refusal (ENODEV: no such link) is a complete answer too.
            if (parser.error() != 0) return std::nullopt;
        }
        closeSocket();
        if (transfer == Transfer::TimedOut) return std::nullopt;
    }
    return std::nullopt;
}

LinuxInterfaceTable::Outcome LinuxInterfaceTable::dump(std::vector<InterfaceRow>& rows) {
    rows.clear();
    const std::uint32_t sequence = ++sequence_;
    LinkDumpParser parser(sequence);
    switch (exchange(0, sequence, parser)) {
        case Transfer::Ended:
            break;
        case Transfer::Failed:
            return Outcome::Failed;
        case Transfer::TimedOut:
            return Outcome::TimedOut;
    }
    if (parser.state() != LinkDumpParser::State::Done) return Outcome::Failed;
    rows = parser.takeRows();
    return parser.interrupted() ? Outcome::Interrupted : Outcome::Complete;
}

LinuxInterfaceTable::Transfer LinuxInterfaceTable::exchange(int index, std::uint32_t sequence,
                                                            LinkDumpParser& parser) {
    LinkRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags =
        static_cast<std::uint16_t>(index == 0 ? NLM_F_REQUEST | NLM_F_DUMP : NLM_F_REQUEST);
    request.header.nlmsg_seq = sequence;
    request.info.ifi_family = AF_UNSPEC;
    request.info.ifi_index = index;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof request)) return Transfer::Failed;

    if (buffer_.size() < kInitialBufferSize) buffer_.resize(kInitialBufferSize);
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        ssize_t received;
        do {
            // MSG_TRUNC makes the call return the datagram's full length, so
            // that a datagram cut short by the buffer is noticed.
            received = ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Transfer::TimedOut : Transfer::Failed;
        if (static_cast<std::size_t>(received) > buffer_.size()) {
            // The rest of this datagram is lost; retry with room for it.
            if (static_cast<std::size_t>(received) <= kMaxBufferSize)
                buffer_.resize(static_cast<std::size_t>(received));
            return Transfer::Failed;
        }
        // Only the kernel speaks for the table.
        if (fromLength < sizeof from || from.nl_pid != 0) continue;

        const auto state =
            parser.feed(std::span(buffer_.data(), static_cast<std::size_t>(received)));
        if (state != LinkDumpParser::State::More) return Transfer::Ended;
    }
}

bool LinuxInterfaceTable::openSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kSocketTimeout, sizeof kSocketTimeout) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSocketTimeout, sizeof kSocketTimeout) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void LinuxInterfaceTable::closeSocket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace ulz
