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

// The steady and the real-time clocks read together: the real-time reading
// between two steady ones, read again when the thread was held up between
// them (a busy machine), so that the span taken from the stamp is not
// lengthened by a wait that was not the datagram's.
struct ClockPair {
    SteadyClock::time_point steady;
    timespec real{};
};

ClockPair readClocks() {
    ClockPair best;
    auto bestGap = SteadyClock::duration::max();
    for (int attempt = 0; attempt < 5 && bestGap > std::chrono::microseconds(20); ++attempt) {
        const auto before = SteadyClock::now();
        timespec real{};
        ::clock_gettime(CLOCK_REALTIME, &real);
        const auto after = SteadyClock::now();
        if (after - before < bestGap) {
            bestGap = after - before;
            best = {before + bestGap / 2, real};
        }
    }
    return best;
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
    const ClockPair now = readClocks();
    datagram.size = static_cast<std::size_t>(n);
    datagram.arrived = now.steady - waitBeforeRead(message, now.real, now.steady - notBefore);
    return datagram;
}

}  // namespace ulz
