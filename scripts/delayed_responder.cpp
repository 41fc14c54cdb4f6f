// A test host's echo service with a chosen latency: answers every ICMP echo
// request after exactly --delay milliseconds. Run it in a network namespace
// where net.ipv4.icmp_echo_ignore_all=1, so the kernel does not answer first.
//
//   ulz_delayed_responder --delay MS [--ready-file PATH] [--address IPV4|IPV6]
//                         [--jitter MS] [--outage PERIOD_S:LENGTH_S] [--drop-log PATH]
//
// The ready file (holding the pid) appears once the socket is open.
// --address answers only the requests sent to that address, from it, so that
// several responders in one namespace make several hosts of their own delays.
// An IPv6 address makes it answer ICMPv6 echo requests instead: run it where
// net.ipv6.icmp.echo_ignore_all=1.
// --jitter spreads each reply's delay evenly over delay ± jitter.
// --outage drops every request that arrives in the last LENGTH_S seconds of
// each PERIOD_S seconds counted from the start: a host that goes silent now
// and then, on a schedule a test can predict.
// --drop-log appends one line ("identifier sequence") per request the outage
// dropped, written out at once, so that a test can count what was lost.
#include <arpa/inet.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/icmp_packet.h"
#include "platform/stamped_receive.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    sockaddr_storage to;
    socklen_t toLength;
    std::vector<std::uint8_t> reply;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(
        stderr,
        "ulz_delayed_responder: %s\nusage: ulz_delayed_responder --delay MS [--ready-file PATH] "
        "[--address IPV4|IPV6] [--jitter MS] [--outage PERIOD_S:LENGTH_S] [--drop-log PATH]\n",
        why);
    std::exit(2);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "ulz_delayed_responder: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void writeReadyFile(const std::string& path) {
    // Written aside then renamed, so a reader never sees it half written.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary);
        out << ::getpid() << '\n';
        if (!out) fail("ready file");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) fail("ready file");
}

// A number of milliseconds or seconds from the command line, within [0, limit).
double parseAmount(const char* text, double limit, const char* what) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !(value >= 0 && value < limit)) usage(what);
    return value;
}

Clock::duration milliseconds(double ms) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

int main(int argc, char** argv) {
    double delayMs = -1;
    double jitterMs = 0;
    double outagePeriodS = 0;
    double outageLengthS = 0;
    std::string readyFile;
    std::string address;
    std::FILE* dropLog = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
        if (arg == "--delay") {
            delayMs = parseAmount(argv[++i], 3'600'000, "bad --delay");
        } else if (arg == "--jitter") {
            jitterMs = parseAmount(argv[++i], 3'600'000, "bad --jitter");
        } else if (arg == "--address") {
            address = argv[++i];
        } else if (arg == "--outage") {
            const std::string value = argv[++i];
            const auto colon = value.find(':');
            if (colon == std::string::npos) usage("--outage wants PERIOD_S:LENGTH_S");
            outagePeriodS = parseAmount(value.substr(0, colon).c_str(), 86'400, "bad --outage");
            outageLengthS = parseAmount(value.substr(colon + 1).c_str(), 86'400, "bad --outage");
            if (!(outageLengthS < outagePeriodS))
                usage("--outage: the length must be below the period");
        } else if (arg == "--drop-log") {
            dropLog = std::fopen(argv[++i], "ae");
            if (!dropLog) fail("--drop-log");
        } else if (arg == "--ready-file") {
            readyFile = argv[++i];
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    if (delayMs < 0) usage("--delay is required");
    if (jitterMs > delayMs) usage("--jitter must not exceed --delay");
    const auto delay = milliseconds(delayMs);
    const auto start = Clock::now();
    const auto outagePeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(outagePeriodS));
    const auto outageLength =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(outageLengthS));
    // Whether a request arriving then falls in a scheduled outage.
    const auto inOutage = [&](Clock::time_point t) {
        if (outagePeriod <= Clock::duration::zero() || t < start) return false;
        return (t - start) % outagePeriod >= outagePeriod - outageLength;
    };
    std::mt19937_64 random(std::random_device{}());
    std::uniform_real_distribution<double> spread(-jitterMs, jitterMs);

    // Wake on the exact deadline instead of up to 50 µs later, and ahead of
    // whatever else keeps the machine busy (a parallel build), so the host's
    // latency is the one asked for. Both are best effort.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const sched_param priority{.sched_priority = 10};
    ::sched_setscheduler(0, SCHED_FIFO, &priority);

    in6_addr v6Address{};
    const bool v6 = ::inet_pton(AF_INET6, address.c_str(), &v6Address) == 1;
    const auto family = v6 ? ulz::icmp::Family::V6 : ulz::icmp::Family::V4;
    const int sock = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP});
    if (sock < 0) fail("raw ICMP socket (needs CAP_NET_RAW)");
    if (v6) {
        // Bound, so that it receives only what is sent to that address; the
        // kernel fills in the checksum of what it sends.
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr = v6Address;
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            fail("bind");
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
        ::setsockopt(sock, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else if (!address.empty()) {
        // A raw socket bound to an address receives only what is sent to it,
        // and its replies leave from it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) usage("bad --address");
        if (::bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            fail("bind");
    }
    const int bufferSize = 4 << 20;
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    ulz::enableReceiveStamps(sock);
    if (!readyFile.empty()) writeReadyFile(readyFile);

    // By due time: with jitter a later request may be answered first.
    std::multimap<Clock::time_point, Pending> pending;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        auto now = Clock::now();
        while (!pending.empty() && pending.begin()->first <= now) {
            const Pending& p = pending.begin()->second;
            if (::sendto(sock, p.reply.data(), p.reply.size(), 0,
                         reinterpret_cast<const sockaddr*>(&p.to), p.toLength) < 0) {
                std::fprintf(stderr, "ulz_delayed_responder: sendto: %s\n", std::strerror(errno));
            }
            pending.erase(pending.begin());
            now = Clock::now();
        }

        pollfd fd{sock, POLLIN, 0};
        timespec timeout{};
        const timespec* wait = nullptr;
        if (!pending.empty()) {
            timeout = ulz::toTimespec(pending.begin()->first - now);
            wait = &timeout;
        }
        if (::ppoll(&fd, 1, wait, nullptr) < 0 && errno != EINTR) fail("ppoll");
        if (!(fd.revents & POLLIN)) continue;

        while (const auto datagram =
                   ulz::receiveStamped(sock, buffer, 0, Clock::now() - std::chrono::seconds(1))) {
            const auto arrived = datagram->arrived;
            const auto request = ulz::icmp::parseEcho(
                std::span<const std::uint8_t>(buffer.data(), datagram->size), family, !v6);
            if (!request ||
                request->type != (v6 ? ulz::icmp::kEchoRequestV6 : ulz::icmp::kEchoRequestV4)) {
                continue;
            }
            if (inOutage(arrived)) {
                if (dropLog) {
                    std::fprintf(dropLog, "%u %u\n", unsigned{request->identifier},
                                 unsigned{request->sequence});
                    std::fflush(dropLog);
                }
                continue;
            }
            const auto due =
                arrived + delay +
                (jitterMs > 0 ? milliseconds(spread(random)) : Clock::duration::zero());
            pending.emplace(
                due,
                Pending{datagram->from,
                        static_cast<socklen_t>(v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)),
                        ulz::icmp::buildEcho(
                            family, v6 ? ulz::icmp::kEchoReplyV6 : ulz::icmp::kEchoReplyV4,
                            request->identifier, request->sequence, request->payload)});
        }
    }
}
