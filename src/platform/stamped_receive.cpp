#include "platform/stamped_receive.h"

#include <cerrno>
#include <cstring>

namespace ulz {

timespec toTimespec(SteadyClock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

void enableReceiveStamps(int socket) {
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

namespace {

// The kernel stamps on the real-time clock; only the short span between the
// stamp and the read is taken from it.
SteadyClock::duration waitBeforeRead(const msghdr& message, const timespec& realNow,
                                     SteadyClock::duration plausibleWait) {
    for (auto* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        const auto wait = std::chrono::seconds(realNow.tv_sec - stamp.tv_sec) +
                          std::chrono::nanoseconds(realNow.tv_nsec - stamp.tv_nsec);
        if (wait < std::chrono::nanoseconds::zero() || wait > plausibleWait) return {};
        return std::chrono::duration_cast<SteadyClock::duration>(wait);
    }
    return {};
}

}  // namespace

std::optional<StampedDatagram> receiveStamped(int socket, std::span<std::uint8_t> buffer, int flags,
                                              SteadyClock::time_point notBefore) {
    StampedDatagram datagram;
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &datagram.from;
    message.msg_namelen = sizeof datagram.from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, flags);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    const auto readAt = SteadyClock::now();
    timespec realNow{};
    ::clock_gettime(CLOCK_REALTIME, &realNow);
    datagram.size = static_cast<std::size_t>(n);
    datagram.arrived = readAt - waitBeforeRead(message, realNow, readAt - notBefore);
    return datagram;
}

}  // namespace ulz
