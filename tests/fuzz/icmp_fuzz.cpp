// Fuzz target for the ICMP reply parser, the way each socket kind sees
// replies: raw and datagram sockets, IPv4 and IPv6. The input's first byte
// picks the socket kind (bit 0: IPv6, bit 1: raw) and whether the datagram
// comes from the pinged address (bit 2: it does not); the next four bytes are
// the identifier and sequence that our request carried; the rest is the
// datagram as the socket hands it over (behind its IPv4 header for a raw IPv4
// socket). Beyond not crashing or reading outside the datagram, it checks
// that a reply is only ever ours when its fields say so, and that the reply
// built with the same fields and the datagram's data is always ours.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/icmp_packet.h"

#define ICMP_FUZZ_CHECK(cond)                                                                  \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "icmp_fuzz: check failed at line %d: %s\n", __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace {

using namespace ulz::icmp;

constexpr std::size_t kPrefix = 5;

IpAddress peerOf(Family family, bool other) {
    IpAddress ip;
    ip.family = family;
    if (family == Family::V4) {
        ip.bytes = {192, 0, 2, static_cast<std::uint8_t>(other ? 2 : 1)};
    } else {
        ip.bytes = {0x20, 0x01, 0x0d, 0xb8};
        ip.bytes[15] = other ? 2 : 1;
    }
    return ip;
}

// A minimal IPv4 header for ICMP, as a raw IPv4 socket shows it.
std::vector<std::uint8_t> withIpv4Header(const std::vector<std::uint8_t>& message) {
    std::vector<std::uint8_t> datagram(20 + message.size(), 0);
    datagram[0] = 0x45;
    datagram[8] = 64;
    datagram[9] = 1;
    std::copy(message.begin(), message.end(), datagram.begin() + 20);
    return datagram;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) return 0;
    const std::uint8_t mode = data[0];
    const Family family = (mode & 1) ? Family::V6 : Family::V4;
    const bool raw = (mode & 2) != 0;
    const bool foreign = (mode & 4) != 0;
    const ReplyFilter filter{
        .family = family,
        .withIpHeader = raw && family == Family::V4,
        .checkIdentifier = raw,
        .identifier = static_cast<std::uint16_t>((data[1] << 8) | data[2]),
        .sequence = static_cast<std::uint16_t>((data[3] << 8) | data[4]),
        .peer = peerOf(family, false),
    };
    // A copy of the exact size, so that an overread shows.
    const std::vector<std::uint8_t> bytes(data + kPrefix, data + size);
    const std::span<const std::uint8_t> datagram(bytes);

    const auto echo = parseEcho(datagram, family, filter.withIpHeader);
    if (echo) {
        ICMP_FUZZ_CHECK(echo->payload.data() >= datagram.data());
        ICMP_FUZZ_CHECK(echo->payload.data() + echo->payload.size() ==
                        datagram.data() + datagram.size());
        ICMP_FUZZ_CHECK(echo->payload.size() + kHeaderSize <= datagram.size());
        if (family == Family::V4) {
            ICMP_FUZZ_CHECK(echo->type == kEchoReplyV4 || echo->type == kEchoRequestV4);
        } else {
            ICMP_FUZZ_CHECK(echo->type == kEchoReplyV6 || echo->type == kEchoRequestV6);
        }
    }

    const IpAddress source = peerOf(family, foreign);
    if (isOurReply(datagram, source, filter)) {
        ICMP_FUZZ_CHECK(!foreign);
        ICMP_FUZZ_CHECK(echo.has_value());
        ICMP_FUZZ_CHECK(echo->type == (family == Family::V4 ? kEchoReplyV4 : kEchoReplyV6));
        ICMP_FUZZ_CHECK(echo->sequence == filter.sequence);
        ICMP_FUZZ_CHECK(!filter.checkIdentifier || echo->identifier == filter.identifier);
    }

    // The reply to our request, carrying the datagram as its data, is ours;
    // with another sequence it is not.
    const std::uint8_t replyType = family == Family::V4 ? kEchoReplyV4 : kEchoReplyV6;
    auto reply = buildEcho(family, replyType, filter.identifier, filter.sequence, datagram);
    if (filter.withIpHeader) reply = withIpv4Header(reply);
    ICMP_FUZZ_CHECK(isOurReply(reply, filter.peer, filter));
    auto other = buildEcho(family, replyType, filter.identifier,
                           static_cast<std::uint16_t>(filter.sequence + 1), datagram);
    if (filter.withIpHeader) other = withIpv4Header(other);
    ICMP_FUZZ_CHECK(!isOurReply(other, filter.peer, filter));
    return 0;
}
