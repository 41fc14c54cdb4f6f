#include "platform/stamped_receive.h"

#include <linux/net_tstamp.h>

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

void enableSendStamps(int socket) {
    const unsigned flags =
        SOF_TIMESTAMPING_TX_SCHED | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
    ::setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags);
}

namespace {

// The kernel stamps on the real-time clock; only the short span between the
// stamp and the read is taken from it: nothing when the stamp is not between
// `plausibleWait` before now and now.
std::optional<SteadyClock::duration> waitSince(const timespec& stamp, const timespec& realNow,
                                               SteadyClock::duration plausibleWait) {
    const auto wait = std::chrono::seconds(realNow.tv_sec - stamp.tv_sec) +
                      std::chrono::nanoseconds(realNow.tv_nsec - stamp.tv_nsec);
    if (wait < std::chrono::nanoseconds::zero() || wait > plausibleWait) return std::nullopt;
    return std::chrono::duration_cast<SteadyClock::duration>(wait);
}

SteadyClock::duration waitBeforeRead(const msghdr& message, const timespec& realNow,
                                     SteadyClock::duration plausibleWait) {
    for (auto* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp;
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        return waitSince(stamp, realNow, plausibleWait).value_or(SteadyClock::duration{});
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

std::optional<SteadyClock::time_point> readSendStamps(int socket,
                                                      SteadyClock::time_point notBefore) {
    std::optional<timespec> last;
    for (;;) {
        // A stamp comes alone (no copy of the request): its software time
        // is the first of the three the kernel gives.
        alignas(cmsghdr) char control[256];
        char byte;
        iovec data{&byte, sizeof byte};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(socket, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (auto* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPING) continue;
            timespec stamp;
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            if (stamp.tv_sec != 0 || stamp.tv_nsec != 0) last = stamp;
        }
    }
    if (!last) return std::nullopt;
    const ClockPair now = readClocks();
    const auto wait = waitSince(*last, now.real, now.steady - notBefore);
    if (!wait) return std::nullopt;
    return now.steady - *wait;
}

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
