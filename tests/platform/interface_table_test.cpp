// The interface table: the parser on crafted kernel answers (dumps and answers
// for one link), then the Linux table on the running system (loopback traffic,
// a veth pair of our own).
// glibc's net/if.h must come before the kernel's headers, which then leave out
// the definitions the two share.
#include <net/if.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fd.h"
#include "platform/link_dump.h"
#include "platform/linux_interface_table.h"
#include "raw_frames.h"

namespace ulz {

// Lets GoogleTest print a row in failure messages; it sits in namespace ulz so argument-dependent
// lookup finds it. Fields are printed in the order the aggregate initialisers below use:
// description, in, out, index, name.
void PrintTo(const InterfaceRow& row, std::ostream* out) {
    *out << '{' << row.description << ", in " << row.inOctets << ", out " << row.outOctets << ", #"
         << row.index << ' ' << row.name << '}';
}

namespace {

using Bytes = std::vector<std::byte>;

// --- Crafted kernel answers ------------------------------------------------

template <typename T>
Bytes raw(const T& value) {
    // Copies the object's bytes as they lie in memory. Callers value-initialise their structs, so
    // any padding bytes go out as zeros.
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

Bytes text(std::string_view s, bool terminated = true) {
    // With `terminated`, one extra byte is allocated. The vector value-initialises it, so it
    // becomes the NUL: text("lo") is the three bytes 'l', 'o', 0.
    Bytes bytes(s.size() + (terminated ? 1 : 0));
    std::memcpy(bytes.data(), s.data(), s.size());
    return bytes;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    // Joins the parts in the order given, so a dump reads in exactly the order its messages are
    // listed.
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void padTo4(Bytes& bytes) {
    // Rounds the size up to a multiple of four with zero bytes, as netlink aligns attributes and
    // messages: 5 becomes (5+3)&~3 = 8, and 8 stays 8.
    bytes.resize((bytes.size() + 3) & ~std::size_t{3});
}

// An attribute; `declaredLength` overrides the length field to make it lie.
Bytes attr(std::uint16_t type, const Bytes& payload, std::optional<int> declaredLength = {}) {
    nlattr header{};
    // The real length is the 4-byte header plus the payload before padding; IFLA_IFNAME with
    // text("lo") gives 4+3 = 7, padded to 8. A declared length replaces only this field. The
    // padding still follows the true size, so a lying attribute keeps its neighbours aligned.
    header.nla_len = static_cast<std::uint16_t>(
        declaredLength.value_or(static_cast<int>(sizeof header + payload.size())));
    header.nla_type = type;
    Bytes bytes = cat({raw(header), payload});
    padTo4(bytes);
    return bytes;
}

// Only the byte counters reach a row. The packet counts are filled so the struct is not all zeros
// apart from them.
Bytes stats64(std::uint64_t rx, std::uint64_t tx) {
    rtnl_link_stats64 stats{};
    stats.rx_packets = 11;
    stats.tx_packets = 12;
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    return attr(IFLA_STATS64, raw(stats));
}

Bytes stats32(std::uint32_t rx, std::uint32_t tx) {
    rtnl_link_stats stats{};
    stats.rx_packets = 21;
    stats.tx_packets = 22;
    stats.rx_bytes = rx;
    stats.tx_bytes = tx;
    return attr(IFLA_STATS, raw(stats));
}

Bytes kind(std::string_view name) {
    // The kind is nested: an IFLA_INFO_KIND attribute inside the payload of an IFLA_LINKINFO
    // attribute.
    return attr(IFLA_LINKINFO, attr(IFLA_INFO_KIND, text(name)));
}

// The hardware address given to every crafted Ethernet link. Expected descriptions show it in
// colon-separated hex.
const Bytes kMac = {std::byte{0x52}, std::byte{0x54}, std::byte{0x00},
                    std::byte{0x12}, std::byte{0x34}, std::byte{0x56}};

Bytes message(std::uint16_t type, const Bytes& body, std::uint32_t sequence = 7,
              std::uint16_t flags = NLM_F_MULTI, std::optional<std::uint32_t> declaredLength = {}) {
    nlmsghdr header{};
    // The 16-byte netlink header plus the body, unless a declared length makes it lie. The
    // sequence defaults to 7, the number every parser below is built with, and the flags default
    // to a multipart dump.
    header.nlmsg_len =
        declaredLength.value_or(static_cast<std::uint32_t>(sizeof header + body.size()));
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    Bytes bytes = cat({raw(header), body});
    padTo4(bytes);
    return bytes;
}

Bytes link(int index, std::uint16_t type, const Bytes& attributes, std::uint32_t sequence = 7,
           std::uint16_t flags = NLM_F_MULTI) {
    // Only family, index and type are set; the rest of the link header stays zero. A body shorter
    // than this header is what "message too short for a link header" relies on.
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    info.ifi_type = type;
    return message(RTM_NEWLINK, cat({raw(info), attributes}), sequence, flags);
}

// What the kernel sends for a plain Ethernet link: 32-bit counters first, then
// the 64-bit ones, as it does.
Bytes ether(int index, std::string_view name, std::uint64_t rx, std::uint64_t tx,
            std::uint32_t sequence = 7, std::uint16_t flags = NLM_F_MULTI) {
    // The 32-bit counters take the low halves by truncation. For kEthRx = 0x1'0000'0005 they carry
    // 5, so a row holding the whole value proves the 64-bit attribute won.
    return link(index, ARPHRD_ETHER,
                cat({attr(IFLA_IFNAME, text(name)), attr(IFLA_ADDRESS, kMac),
                     stats32(static_cast<std::uint32_t>(rx), static_cast<std::uint32_t>(tx)),
                     stats64(rx, tx)}),
                sequence, flags);
}

Bytes loopback(std::uint32_t rx, std::uint32_t tx) {
    // Index 1 and only 32-bit counters, so its row can only come from IFLA_STATS. Its address is
    // six zero bytes.
    return link(
        1, ARPHRD_LOOPBACK,
        cat({attr(IFLA_IFNAME, text("lo")), attr(IFLA_ADDRESS, Bytes(6)), stats32(rx, tx)}));
}

Bytes done(int status = 0, std::uint32_t sequence = 7) {
    // The end of dump carries an int status; a negative one reports a failure (see "end of dump
    // reporting a failure").
    return message(NLMSG_DONE, raw(status), sequence);
}

Bytes error(int code, std::uint32_t sequence = 7) {
    // Flags are 0, as for an acknowledgement. A code of 0 is an acknowledgement rather than an
    // error, which the "error acknowledgement of zero" case relies on.
    nlmsgerr body{};
    body.error = code;
    return message(NLMSG_ERROR, raw(body), sequence, 0);
}

// The counters of `ether(2, "eth0", kEthRx, kEthTx)`: above 2^32, where the
// 32-bit ones the kernel also sends have wrapped. The row keeps them whole.
constexpr std::uint64_t kEthRx = 0x1'0000'0005, kEthTx = 0x2'0000'0007;
// Row for loopback(100, 200): described, then in and out octets, then index 1 and name.
const InterfaceRow kLo{"lo (boucle locale)", 100, 200, 1, "lo"};
// Row for ether(2, "eth0", kEthRx, kEthTx): the address is part of the description because it is
// not all zeros.
const InterfaceRow kEth{"eth0 (Ethernet, 52:54:00:12:34:56)", kEthRx, kEthTx, 2, "eth0"};

// One crafted dump and the rows parseLinkDump must return for it; an empty list means the dump as
// a whole is rejected.
struct DumpCase {
    const char* what;
    Bytes dump;
    std::vector<InterfaceRow> expected;
};

// Names the case by its `what` in GoogleTest's output, instead of a byte dump of the whole case.
void PrintTo(const DumpCase& c, std::ostream* out) {
    *out << c.what;
}

std::vector<DumpCase> dumpCases() {
    // Built once and reused across cases. Each uses sequence 7 and NLM_F_MULTI, as a dump's
    // messages do.
    const Bytes eth = ether(2, "eth0", kEthRx, kEthTx);
    const Bytes lo = loopback(100, 200);
    const Bytes veth = link(3, ARPHRD_ETHER,
                            cat({attr(IFLA_IFNAME, text("veth-x")), kind("veth"),
                                 attr(IFLA_ADDRESS, kMac), stats64(1, 2)}));
    // An Ethernet link at index 3 named veth-x, with `attributes` after its name.
    const auto third = [](const Bytes& attributes) {
        // Every malformed-link case goes through this, so the link it builds is the one expected
        // to be dropped or relabelled while loopback survives.
        return link(3, ARPHRD_ETHER, cat({attr(IFLA_IFNAME, text("veth-x")), attributes}));
    };
    const Bytes lyingAttribute = [] {
        // The last attribute claims 200 bytes, past the end of its message.
        Bytes body = cat({attr(IFLA_IFNAME, text("veth-x")), stats64(1, 2)});
        // The address attribute goes last: its claimed 200 bytes run past the message end, with no
        // later attribute to read instead.
        body = cat({body, attr(IFLA_ADDRESS, kMac, 200)});
        ifinfomsg info{};
        info.ifi_index = 3;
        return message(RTM_NEWLINK, cat({raw(info), body}));
    }();
    // An 8-byte body, shorter than the 16-byte link header the parser needs.
    const Bytes shortBody = message(RTM_NEWLINK, Bytes(8));

    // In the expected lists rows come sorted by index. A link listed twice keeps its last
    // counters: loopback(1, 1) then loopback(100, 200) yields kLo.
    return {
        {"two links, listed out of index order", cat({eth, lo, done()}), {kLo, kEth}},
        {"a virtual link is labelled by its kind",
         cat({veth, lo, done()}),
         {kLo, {"veth-x (veth, 52:54:00:12:34:56)", 1, 2, 3, "veth-x"}}},
        {"a nested attribute flag does not hide the kind",
         cat({third(cat({attr(IFLA_LINKINFO | NLA_F_NESTED, attr(IFLA_INFO_KIND, text("bridge"))),
                         stats64(1, 2)})),
              done()}),
         {{"veth-x (pont)", 1, 2, 3, "veth-x"}}},
        {"a link listed twice counts once, as last listed",
         cat({loopback(1, 1), eth, loopback(100, 200), done()}),
         {kLo, kEth}},
        {"an error acknowledgement of zero is no error", cat({lo, error(0), done()}), {kLo}},
        {"an old kernel's empty end of dump", cat({lo, message(NLMSG_DONE, {})}), {kLo}},
        {"what follows the end of the dump is ignored", cat({lo, done(), eth, Bytes(5)}), {kLo}},

        // A link whose attributes cannot all be located is left out, not half read.
        {"zero-length attribute", cat({lo, third(attr(IFLA_ADDRESS, {}, 0)), done()}), {kLo}},
        {"attribute shorter than its header",
         cat({lo, third(attr(IFLA_ADDRESS, {}, 2)), done()}),
         {kLo}},
        {"attribute running past its message", cat({lo, lyingAttribute, done()}), {kLo}},
        {"message too short for a link header", cat({lo, shortBody, done()}), {kLo}},
        {"64-bit counters cut short, no 32-bit ones",
         cat({lo, third(attr(IFLA_STATS64, Bytes(24))), done()}),
         {kLo}},
        {"no counters at all", cat({lo, third(attr(IFLA_ADDRESS, kMac)), done()}), {kLo}},
        {"64-bit counters cut short, 32-bit ones used instead",
         cat({lo, third(cat({attr(IFLA_STATS64, Bytes(24)), stats32(9, 8)})), done()}),
         {kLo, {"veth-x (Ethernet)", 9, 8, 3, "veth-x"}}},
        {"malformed kind loses the label, not the link",
         cat({lo,
              third(cat(
                  {attr(IFLA_LINKINFO, attr(IFLA_INFO_KIND, text("veth"), 60)), stats64(1, 2)})),
              done()}),
         {kLo, {"veth-x (Ethernet)", 1, 2, 3, "veth-x"}}},
        {"empty name",
         cat({link(4, ARPHRD_ETHER, cat({attr(IFLA_IFNAME, {}), stats64(1, 2)})), done()}),
         {{"#4 (Ethernet)", 1, 2, 4, ""}}},
        {"name without its terminating NUL",
         cat({link(4, ARPHRD_ETHER, cat({attr(IFLA_IFNAME, text("eth9", false)), stats64(1, 2)})),
              done()}),
         {{"eth9 (Ethernet)", 1, 2, 4, "eth9"}}},
        {"name with control characters and broken UTF-8",
         cat({link(4, ARPHRD_ETHER, cat({attr(IFLA_IFNAME, text("a\nb\xC3")), stats64(1, 2)})),
              done()}),
         {{"a?b? (Ethernet)", 1, 2, 4, "a\nb\xC3"}}},

        // Anything that leaves the dump incomplete or failed gives no rows at all.
        {"no end of dump", cat({lo, eth}), {}},
        {"error after a link", cat({lo, error(-EBUSY)}), {}},
        {"error without its code", cat({lo, message(NLMSG_ERROR, Bytes(2)), done()}), {}},
        {"end of dump reporting a failure", cat({lo, done(-EMSGSIZE)}), {}},
        {"overrun", cat({lo, message(NLMSG_OVERRUN, {}), done()}), {}},
        {"message length past the buffer",
         cat({lo, message(RTM_NEWLINK, Bytes(16), 7, NLM_F_MULTI, 4000), done()}),
         {}},
        {"message length of zero",
         cat({lo, message(RTM_NEWLINK, {}, 7, NLM_F_MULTI, 0), done()}),
         {}},
        {"stray bytes before the end of dump", cat({lo, Bytes(6), done()}), {}},
        {"nothing", {}, {}},
    };
}

// Each DumpCase becomes one test instance; its `what`, via PrintTo, names the case in failures.
class LinkDumpCases : public testing::TestWithParam<DumpCase> {};

TEST_P(LinkDumpCases, GiveTheLinksItDescribesWell) {
    // A one-shot parse of a whole buffer. It is compared to the full expected list, so extra or
    // missing rows both fail.
    EXPECT_EQ(parseLinkDump(GetParam().dump), GetParam().expected);
}

// dumpCases() runs once while the suite is registered, before any test body.
INSTANTIATE_TEST_SUITE_P(Dumps, LinkDumpCases, testing::ValuesIn(dumpCases()));

// Every prefix of a valid dump is an incomplete dump. Each one is copied to a
// buffer of its own exact size, so that a read past it shows under AddressSanitizer.
TEST(LinkDump, EveryPrefixOfADumpGivesNoRowsAndStaysInBounds) {
    // The full dump parses to two rows elsewhere. The loop stops one byte short of it, so every
    // length tried is truly cut short.
    const Bytes dump = cat({ether(2, "eth0", kEthRx, kEthTx), loopback(100, 200), done()});
    for (std::size_t length = 0; length < dump.size(); ++length) {
        // A vector of exactly `length` bytes. An empty prefix is also tried, with a possibly null
        // data pointer.
        const Bytes prefix(dump.begin(), dump.begin() + static_cast<std::ptrdiff_t>(length));
        ASSERT_TRUE(parseLinkDump(prefix).empty()) << "prefix of " << length << " bytes";
    }
}

TEST(LinkDump, DumpSplitAcrossDatagramsGivesEveryLink) {
    // The parser keeps state across feeds; 7 is the sequence its messages must carry to count.
    LinkDumpParser parser(7);
    EXPECT_EQ(parser.feed(ether(2, "eth0", kEthRx, kEthTx)), LinkDumpParser::State::More);
    // Rows are held back until the end of dump arrives, so a partial table is never handed out.
    EXPECT_TRUE(parser.takeRows().empty()) << "rows before the dump is complete";
    EXPECT_EQ(parser.feed(cat({loopback(100, 200), done()})), LinkDumpParser::State::Done);
    // Once Done, further input is ignored and the state stays Done, even for an error message.
    EXPECT_EQ(parser.feed(error(-EIO)), LinkDumpParser::State::Done) << "fed after the end";
    EXPECT_FALSE(parser.interrupted());
    // The two datagrams' links are merged and sorted by index, loopback first.
    EXPECT_EQ(parser.takeRows(), (std::vector<InterfaceRow>{kLo, kEth}));
}

TEST(LinkDump, ErrorInALaterDatagramDropsEarlierLinks) {
    LinkDumpParser parser(7);
    EXPECT_EQ(parser.feed(ether(2, "eth0", kEthRx, kEthTx)), LinkDumpParser::State::More);
    // An error fails the whole dump. Failed is sticky: the complete rest of the dump fed next
    // changes nothing.
    EXPECT_EQ(parser.feed(error(-ENOBUFS)), LinkDumpParser::State::Failed);
    EXPECT_EQ(parser.feed(cat({loopback(100, 200), done()})), LinkDumpParser::State::Failed);
    // A failed dump gives no rows, including eth0, which was read before the error.
    EXPECT_TRUE(parser.takeRows().empty());
}

TEST(LinkDump, MessagesOfAnotherRequestAreIgnored) {
    LinkDumpParser parser(7);
    // Left over from an abandoned request 6: its links, its error and its end.
    parser.feed(cat({ether(2, "eth0", kEthRx, kEthTx, 6), error(-EBUSY, 6), done(0, 6)}));
    // The feed's return value is unused, so the state is checked apart. Sequence-6 messages, even
    // an error and an end, neither fail nor finish the dump.
    EXPECT_EQ(parser.state(), LinkDumpParser::State::More);
    EXPECT_EQ(parser.feed(cat({loopback(100, 200), done()})), LinkDumpParser::State::Done);
    // Only the loopback of request 7 is kept; the sequence-6 eth0 is not among the rows.
    EXPECT_EQ(parser.takeRows(), std::vector<InterfaceRow>{kLo});
}

TEST(LinkDump, InterruptedDumpIsFlaggedAndStillGivesItsLinks) {
    LinkDumpParser parser(7);
    // The kernel sets NLM_F_DUMP_INTR when the table changed during the dump. The parser still
    // completes and only raises a flag.
    parser.feed(
        cat({link(1, ARPHRD_LOOPBACK, cat({attr(IFLA_IFNAME, text("lo")), stats32(100, 200)}), 7,
                  NLM_F_MULTI | NLM_F_DUMP_INTR),
             done()}));
    EXPECT_TRUE(parser.interrupted());
    EXPECT_EQ(parser.takeRows(), std::vector<InterfaceRow>{kLo});
}

// --- Answers to a request for one link -------------------------------------

// The kernel's answer for eth0 alone: its message, not part of a multipart dump.
Bytes ethAnswer(std::uint32_t sequence = 7) {
    // Flags 0: a lone answer is not multipart, and no end of dump follows it.
    return ether(2, "eth0", kEthRx, kEthTx, sequence, 0);
}

// One answer to a one-link request: the row wanted if any, the state the feed must return, and the
// kernel's error code, which stays 0 unless the kernel refused.
struct AnswerCase {
    const char* what;
    Bytes answer;
    std::optional<InterfaceRow> expected;
    LinkDumpParser::State state;
    int error = 0;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.what;
}

// Unlike a dump, a finished answer may legitimately hold no row, e.g. a Done state with no
// expected row when the link itself is unusable.
std::vector<AnswerCase> answerCases() {
    using State = LinkDumpParser::State;
    const auto third = [](const Bytes& attributes) {
        // As in dumpCases, but with flags 0 so the message is a lone answer.
        return link(3, ARPHRD_ETHER, cat({attr(IFLA_IFNAME, text("veth-x")), attributes}), 7, 0);
    };
    return {
        {"the link asked for", ethAnswer(), kEth, State::Done},
        {"a virtual link is labelled by its kind",
         link(3, ARPHRD_ETHER,
              cat({attr(IFLA_IFNAME, text("veth-x")), kind("veth"), attr(IFLA_ADDRESS, kMac),
                   stats64(1, 2)}),
              7, 0),
         InterfaceRow{"veth-x (veth, 52:54:00:12:34:56)", 1, 2, 3, "veth-x"}, State::Done},
        {"what follows the link is ignored", cat({ethAnswer(), error(-EIO), Bytes(3)}), kEth,
         State::Done},
        {"an acknowledgement before the link", cat({error(0), ethAnswer()}), kEth, State::Done},
        // Left over from an abandoned request 6: its link, its refusal, its end.
        {"messages of another request first",
         cat({ether(3, "eth1", 1, 1, 6, 0), error(-ENODEV, 6), done(0, 6), ethAnswer()}), kEth,
         State::Done},
        {"no such link", error(-ENODEV), std::nullopt, State::Failed, -ENODEV},
        {"refused after a left-over link", cat({ether(3, "eth1", 1, 1, 6, 0), error(-EPERM)}),
         std::nullopt, State::Failed, -EPERM},

        // The answer is complete, but its link cannot be used.
        {"link with a malformed attribute", third(attr(IFLA_ADDRESS, {}, 0)), std::nullopt,
         State::Done},
        {"link without counters", third(attr(IFLA_ADDRESS, kMac)), std::nullopt, State::Done},
        {"message too short for a link header", message(RTM_NEWLINK, Bytes(8), 7, 0), std::nullopt,
         State::Done},

        // No link and no refusal from the kernel: a failed answer without its error.
        {"error without its code", message(NLMSG_ERROR, Bytes(2), 7, 0), std::nullopt,
         State::Failed},
        {"end of dump instead of the link", done(), std::nullopt, State::Failed},
        {"overrun", message(NLMSG_OVERRUN, {}, 7, 0), std::nullopt, State::Failed},
        {"message length past the buffer", message(RTM_NEWLINK, Bytes(16), 7, 0, 4000),
         std::nullopt, State::Failed},
        {"stray bytes before the link", cat({Bytes(6), ethAnswer()}), std::nullopt, State::Failed},
        {"only other requests' messages", cat({ethAnswer(6), error(-ENODEV, 5)}), std::nullopt,
         State::More},
        {"nothing", {}, std::nullopt, State::More},
    };
}

class LinkAnswerCases : public testing::TestWithParam<AnswerCase> {};

TEST_P(LinkAnswerCases, GiveTheLinkAskedForOrTellWhyNot) {
    const AnswerCase& c = GetParam();
    // OneLink mode stops at the first link of sequence 7. It fails on an error or end of dump
    // carrying that sequence, instead of collecting a table.
    LinkDumpParser parser(7, LinkDumpParser::Answer::OneLink);
    EXPECT_EQ(parser.feed(c.answer), c.state);
    // error() holds the code only when the kernel refused, e.g. -ENODEV. Malformed input fails
    // with error() still 0.
    EXPECT_EQ(parser.error(), c.error);
    std::vector<InterfaceRow> rows = parser.takeRows();
    // Asserted before the front() below, which needs at most one row to be the only one.
    ASSERT_LE(rows.size(), 1u);
    // Turns an empty row list into nullopt so the case compares directly to its optional.
    EXPECT_EQ(rows.empty() ? std::nullopt : std::optional(rows.front()), c.expected);
}

// answerCases() runs at registration; each case is named by its `what`.
INSTANTIATE_TEST_SUITE_P(Answers, LinkAnswerCases, testing::ValuesIn(answerCases()));

TEST(LinkAnswer, EveryPrefixOfAnAnswerGivesNoLinkAndStaysInBounds) {
    const Bytes answer = ethAnswer();
    // Checks the full answer parses first, so the prefixes' nullopt cannot come from a broken
    // answer.
    ASSERT_EQ(parseLinkAnswer(answer, 7), kEth);
    for (std::size_t length = 0; length < answer.size(); ++length) {
        const Bytes prefix(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length));
        // Every cut answer, down to zero bytes, yields nothing. Each prefix sits in its own
        // exact-size buffer, as in the dump prefix test.
        ASSERT_EQ(parseLinkAnswer(prefix, 7), std::nullopt) << "prefix of " << length << " bytes";
    }
}

TEST(LinkAnswer, LeftOversInAnEarlierDatagramAreSkipped) {
    LinkDumpParser parser(7, LinkDumpParser::Answer::OneLink);
    // A left-over link and refusal of request 6 are skipped. The parser keeps waiting rather than
    // taking eth1 or failing with -ENODEV.
    EXPECT_EQ(parser.feed(cat({ether(3, "eth1", 1, 1, 6, 0), error(-ENODEV, 6)})),
              LinkDumpParser::State::More);
    EXPECT_EQ(parser.feed(ethAnswer()), LinkDumpParser::State::Done);
    // After the answer, the parser stays Done even when an error of the same sequence follows.
    EXPECT_EQ(parser.feed(error(-EIO)), LinkDumpParser::State::Done) << "fed after the end";
    // The later -EIO did not reach error(), since it came after the end.
    EXPECT_EQ(parser.error(), 0);
    EXPECT_EQ(parser.takeRows(), std::vector<InterfaceRow>{kEth});
}

// A dump and a one-link answer carrying the same link message give the same row.
TEST(LinkAnswer, GivesTheRowTheDumpGives) {
    // The first is a lone eth0 message with flags 0. The second keeps loopback's multipart flag,
    // so either kind of message is accepted by both parsers.
    for (const Bytes& message : {ether(2, "eth0", kEthRx, kEthTx, 7, 0), loopback(100, 200)}) {
        // Appending an end of dump is all the dump parser needs to accept the same single message.
        const std::vector<InterfaceRow> dumped = parseLinkDump(cat({message, done()}));
        ASSERT_EQ(dumped.size(), 1u);
        // parseLinkAnswer is called with its default arguments, on the message alone.
        EXPECT_EQ(parseLinkAnswer(message), dumped.front());
    }
}

// Inputs for describeLink apart from the index, which the loop fixes at 5, and the description
// expected back.
struct DescriptionCase {
    std::string_view name;
    std::uint16_t type;
    Bytes address;
    std::string_view kind;
    std::string expected;
};

TEST(LinkDescription, NamesTheLinkAndWhatItIs) {
    const Bytes zeros(6);
    // A 4-byte address, which a GRE tunnel's description does not show.
    const Bytes ipv4Tunnel = {std::byte{10}, std::byte{0}, std::byte{0}, std::byte{1}};
    const std::string longName(100, 'n');
    // Cases show that an all-zero or empty address is left out, a kind replaces the type label,
    // and unknown types show their number. Names are cut to 64 bytes, a control byte in the kind
    // becomes "?", and an empty name falls back to "#" plus the index.
    const DescriptionCase cases[] = {
        {"lo", ARPHRD_LOOPBACK, zeros, "", "lo (boucle locale)"},
        {"eth0", ARPHRD_ETHER, kMac, "", "eth0 (Ethernet, 52:54:00:12:34:56)"},
        {"eth1", ARPHRD_ETHER, zeros, "", "eth1 (Ethernet)"},
        {"eth2", ARPHRD_ETHER, {}, "", "eth2 (Ethernet)"},
        {"br0", ARPHRD_ETHER, kMac, "bridge", "br0 (pont, 52:54:00:12:34:56)"},
        {"wg0", ARPHRD_NONE, {}, "wireguard", "wg0 (wireguard)"},
        {"tun0", ARPHRD_NONE, {}, "", "tun0 (tunnel)"},
        {"gre1", ARPHRD_IPGRE, ipv4Tunnel, "", "gre1 (tunnel)"},
        {"ppp0", ARPHRD_PPP, {}, "", "ppp0 (PPP)"},
        {"wlan0", ARPHRD_IEEE80211, {}, "", "wlan0 (Wi-Fi)"},
        {"odd0", 999, {}, "", "odd0 (type 999)"},
        {"réseau", ARPHRD_ETHER, {}, "", "réseau (Ethernet)"},
        {"x", ARPHRD_ETHER, {}, "v\x1b[2J", "x (v?[2J)"},
        {longName, ARPHRD_ETHER, {}, "", std::string(64, 'n') + " (Ethernet)"},
        {"", ARPHRD_ETHER, {}, "", "#5 (Ethernet)"},
    };
    for (const DescriptionCase& c : cases) {
        // Index 5 is used for every case; it appears only in the empty-name fallback "#5".
        EXPECT_EQ(describeLink(c.name, 5, c.type, c.address, c.kind), c.expected)
            << "name " << c.name;
    }
}

// --- The running system ------------------------------------------------------

std::string nameOf(const InterfaceRow& row) {
    // The name is whatever precedes " (" in the description. Without it, find gives npos and the
    // whole description is returned.
    return row.description.substr(0, row.description.find(" ("));
}

std::optional<InterfaceRow> findRow(const std::vector<InterfaceRow>& rows,
                                    const std::string& name) {
    for (const InterfaceRow& row : rows) {
        // Matches on the description's name part, not on `row.name`; the first match wins.
        if (nameOf(row) == name) return row;
    }
    return std::nullopt;
}

std::string sysfs(const std::string& interface, const std::string& file) {
    // If the file cannot be opened, getline fails and the empty string is returned, so a missing
    // interface reads as "".
    std::ifstream in("/sys/class/net/" + interface + "/" + file);
    std::string value;
    std::getline(in, value);
    return value;
}

// One mebibyte, 1 << 20 = 1048576 bytes: well above what stray loopback traffic adds between two
// reads.
constexpr std::size_t kLoopbackTraffic = 1 << 20;

// Sends kLoopbackTraffic bytes over a TCP connection on 127.0.0.1 and returns
// how many arrived.
std::size_t sendOverLoopback() {
    // Port left at zero, so bind picks a free port. getsockname then writes it into `address`,
    // which connect uses below.
    Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;

    std::size_t received = 0;
    // `received` is written only by this thread. It is read after join(), which orders the two.
    std::thread reader([&] {
        // If accept fails after the shutdown below, `peer` is invalid. recv then fails with an
        // error other than EINTR and the loop ends.
        Fd peer(::accept(listener.get(), nullptr, nullptr));
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const ssize_t n = ::recv(peer.get(), buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            // 0 means the sender closed its socket at the end of the scope below; that ends the
            // count.
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
        }
    });
    {
        // Scoped so the sender closes before join(); otherwise the reader would never see end of
        // stream and join would block.
        Fd sender(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::vector<char> data(kLoopbackTraffic, 'u');
            std::size_t sent = 0;
            while (sent < data.size()) {
                const ssize_t n =
                    ::send(sender.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        } else {
            // Unblocks the reader's accept.
            ::shutdown(listener.get(), SHUT_RDWR);
        }
    }
    reader.join();
    return received;
}

TEST(LinuxInterfaceTable, ListsLoopbackByInterfaceIndexAlways) {
    LinuxInterfaceTable table;
    // read() returns the whole dump; loopback must be among its rows under its fixed description.
    const std::vector<InterfaceRow> first = table.read();
    const std::optional<InterfaceRow> lo = findRow(first, "lo");
    ASSERT_TRUE(lo) << "no loopback among " << first.size() << " rows";
    EXPECT_EQ(lo->description, "lo (boucle locale)");
    EXPECT_EQ(lo->name, "lo");
    // The row's index must be the kernel's own index for the name.
    EXPECT_EQ(static_cast<unsigned>(lo->index), ::if_nametoindex("lo"));

    // Other tests may add or remove links meanwhile: compare the links present
    // in both reads, and those still existing with their indexes now.
    const std::vector<InterfaceRow> second = table.read();
    std::vector<std::string> firstNames, secondNames;
    for (const InterfaceRow& row : first) {
        // Keeps, in first-read order, the names also present in the second read. The loop after
        // does the same the other way, so equal lists mean equal order.
        if (findRow(second, nameOf(row))) firstNames.push_back(nameOf(row));
    }
    for (const InterfaceRow& row : second) {
        if (findRow(first, nameOf(row))) secondNames.push_back(nameOf(row));
    }
    EXPECT_EQ(firstNames, secondNames);

    unsigned previous = 0;
    for (const std::string& name : secondNames) {
        const unsigned index = ::if_nametoindex(name.c_str());
        // A name that no longer exists gives index 0 and is skipped rather than counted as out of
        // order.
        if (index == 0) continue;
        // A strict increase also rules out a link listed twice.
        EXPECT_GT(index, previous) << name << " is out of index order";
        previous = index;
    }
}

TEST(LinuxInterfaceTable, LoopbackCountersGrowByTheTrafficSent) {
    LinuxInterfaceTable table;
    // The same table object reads twice, so its socket is reused between reads.
    const std::optional<InterfaceRow> before = findRow(table.read(), "lo");
    ASSERT_TRUE(before);
    ASSERT_EQ(sendOverLoopback(), kLoopbackTraffic);
    const std::optional<InterfaceRow> after = findRow(table.read(), "lo");
    ASSERT_TRUE(after);
    // The kernel's 64-bit counters: they only go forward.
    EXPECT_GE(after->inOctets, before->inOctets + kLoopbackTraffic);
    EXPECT_GE(after->outOctets, before->outOctets + kLoopbackTraffic);
}

TEST(LinuxInterfaceTable, ReadsLoopbackAloneAsTheDumpListsIt) {
    LinuxInterfaceTable table;
    const std::optional<InterfaceRow> dumped = findRow(table.read(), "lo");
    ASSERT_TRUE(dumped);
    // A one-link request by the index the dump reported.
    const std::optional<InterfaceRow> alone = table.readLink(dumped->index);
    ASSERT_TRUE(alone) << "loopback #" << dumped->index << " not read alone";
    EXPECT_EQ(alone->description, dumped->description);
    EXPECT_EQ(alone->name, "lo");
    EXPECT_EQ(alone->index, dumped->index);
    // Counters read later can only be equal or larger.
    EXPECT_GE(alone->inOctets, dumped->inOctets);
    EXPECT_GE(alone->outOctets, dumped->outOctets);

    ASSERT_EQ(sendOverLoopback(), kLoopbackTraffic);
    const std::optional<InterfaceRow> after = table.readLink(dumped->index);
    ASSERT_TRUE(after);
    EXPECT_GE(after->inOctets, alone->inOctets + kLoopbackTraffic);
    EXPECT_GE(after->outOctets, alone->outOctets + kLoopbackTraffic);
    // One socket serves both kinds of request.
    EXPECT_TRUE(findRow(table.read(), "lo"));
}

TEST(LinuxInterfaceTable, IndexWithoutALinkGivesNothingAndLeavesTheTableReadable) {
    LinuxInterfaceTable table;
    // Loopback's index, read again after each bad index to show no left-over answer disturbs the
    // next request.
    const int lo = static_cast<int>(::if_nametoindex("lo"));
    ASSERT_GT(lo, 0);
    // No test creates that many links; 0 and below name no link at all.
    for (const int unused : {0x7FFFFFF0, 0, -1}) {
        // A bad index gives nullopt rather than an error or another link's row.
        EXPECT_EQ(table.readLink(unused), std::nullopt) << "index " << unused;
        const std::optional<InterfaceRow> next = table.readLink(lo);
        ASSERT_TRUE(next) << "loopback unreadable after asking for " << unused;
        EXPECT_EQ(next->name, "lo");
    }
}

// A network namespace of the test's own, and a veth pair with one end in the
// root namespace and the other in the new one; both removed on every path.
class NamespaceTest : public testing::Test {
protected:
    // GTEST_SKIP inside SetUp skips the test body, but TearDown still runs.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "creating a network namespace needs root";
        if (!run("ip netns add " + namespace_)) GTEST_SKIP() << "ip netns add does not work here";
        // Set right after the namespace exists, so TearDown removes it even if creating the veth
        // pair then fails or skips.
        created_ = true;
        // The peer end is created directly inside the namespace, so only `veth_` shows in the root
        // namespace.
        if (!run("ip link add " + veth_ + " type veth peer name ulzpeer netns " + namespace_))
            GTEST_SKIP() << "cannot create a veth pair";
        // Both ends must be up; the root end alone carries no traffic.
        ASSERT_TRUE(run("ip link set " + veth_ + " up") && inside("link set ulzpeer up"));
    }
    void TearDown() override {
        if (!created_) return;
        // Errors are ignored here: a test may already have deleted the link.
        run("ip link del " + veth_);
        run("ip netns del " + namespace_);
    }

    static bool run(const std::string& command) {
        // A status of 0 from the shell means success; output is discarded so test logs stay clean.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    // Runs an `ip` command in the test's namespace.
    bool inside(const std::string& ipCommand) const {
        return run("ip -n " + namespace_ + " " + ipCommand);
    }
    // Runs `work` on a thread that has entered the test's namespace; false if it could not.
    bool onThreadInside(const std::function<void()>& work) const {
        bool entered = false;
        // setns changes the namespace of the calling thread only. A throwaway thread keeps the
        // test's main thread in the root namespace.
        std::thread([&] {
            Fd ns(::open(("/run/netns/" + namespace_).c_str(), O_RDONLY | O_CLOEXEC));
            entered = ns.get() >= 0 && ::setns(ns.get(), CLONE_NEWNET) == 0;
            // `work` runs only when the switch succeeded, so it never reads the root namespace by
            // mistake.
            if (entered) work();
        }).join();
        return entered;
    }

    // The process id in both names keeps concurrent runs from colliding.
    const std::string namespace_ = "ulz-ift-" + std::to_string(::getpid());
    const std::string veth_ = "ulzift" + std::to_string(::getpid());
    bool created_ = false;
};

TEST_F(NamespaceTest, FollowsALinkThatComesAndGoes) {
    LinuxInterfaceTable table;
    const std::optional<InterfaceRow> before = findRow(table.read(), veth_);
    ASSERT_TRUE(before) << veth_ << " is not listed";
    // A veth end is described by its kind and its address, which is read from sysfs to compare.
    EXPECT_EQ(before->description, veth_ + " (veth, " + sysfs(veth_, "address") + ")");

    // Frames leave through this end only: its "out" counter must take them, not its "in".
    // The link carries traffic once the kernel has seen both ends up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 10 ms for up to 5 s. If the link never comes up, the loop just ends and the
    // frame count assertion below reports it.
    while (sysfs(veth_, "operstate") != "up" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 200 frames of 1000 bytes, 200000 bytes out in all. The "in" bound is a quarter of that,
    // 50000 bytes, which leaves room for stray traffic from the peer.
    constexpr int kFrames = 200;
    constexpr std::size_t kFrameSize = 1000;
    ASSERT_EQ(sendFrames(veth_, kFrames, kFrameSize), kFrames);
    const std::optional<InterfaceRow> after = findRow(table.read(), veth_);
    ASSERT_TRUE(after);
    // The difference is truncated to 32 bits before the comparison.
    EXPECT_GE(static_cast<std::uint32_t>(after->outOctets - before->outOctets),
              kFrames * kFrameSize);
    EXPECT_LT(static_cast<std::uint32_t>(after->inOctets - before->inOctets),
              kFrames * kFrameSize / 4);

    // Deleting this end also removes its peer. The same table must then read without error and
    // without the gone link.
    run("ip link del " + veth_);
    const std::vector<InterfaceRow> rows = table.read();
    EXPECT_TRUE(findRow(rows, "lo")) << "the table is unreadable after the link went";
    EXPECT_FALSE(findRow(rows, veth_)) << veth_ << " is still listed";
}

TEST_F(NamespaceTest, ReadsALinkAloneUntilItGoes) {
    LinuxInterfaceTable table;
    const std::optional<InterfaceRow> dumped = findRow(table.read(), veth_);
    ASSERT_TRUE(dumped) << veth_ << " is not listed";
    // Read by index while the link exists; it must match the dump's description and name.
    const std::optional<InterfaceRow> alone = table.readLink(dumped->index);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->description, dumped->description);
    EXPECT_EQ(alone->name, veth_);
    EXPECT_GE(alone->outOctets, dumped->outOctets);

    run("ip link del " + veth_);
    // The same index, asked for after deletion, must give nullopt and leave the socket usable for
    // the full dump that follows.
    EXPECT_EQ(table.readLink(dumped->index), std::nullopt) << veth_ << " is still read";
    EXPECT_TRUE(findRow(table.read(), "lo")) << "the table is unreadable after the link went";
}

// Enough links that the kernel spreads its answer over several datagrams.
TEST_F(NamespaceTest, ReadsATableTooLargeForOneDatagram) {
    constexpr int kPairs = 40;
    // The pairs are added inside the namespace; `exit 1` makes the shell's status fail at the
    // first pair that cannot be made.
    ASSERT_TRUE(run("for i in $(seq " + std::to_string(kPairs) + "); do ip -n " + namespace_ +
                    " link add ulza$i type veth peer name ulzb$i || exit 1; done"));

    std::vector<InterfaceRow> rows;
    std::vector<unsigned> indexes;
    // The table is built on the namespaced thread, so its socket lists that namespace's links.
    // Indexes are also looked up there, where the names exist.
    ASSERT_TRUE(onThreadInside([&] {
        rows = LinuxInterfaceTable().read();
        for (const InterfaceRow& row : rows)
            indexes.push_back(::if_nametoindex(nameOf(row).c_str()));
    })) << "cannot enter the namespace";

    // Loopback, the far end of the first pair, and both ends of every other.
    ASSERT_EQ(rows.size(), 2u + 2 * kPairs);
    // Loopback has the lowest index in a fresh namespace, so it comes first.
    EXPECT_EQ(rows.front().description, "lo (boucle locale)");
    // Sorted with no two equal indexes is strict order. A front index of 0 would mean a name the
    // kernel did not know.
    EXPECT_TRUE(std::is_sorted(indexes.begin(), indexes.end()) &&
                std::adjacent_find(indexes.begin(), indexes.end()) == indexes.end() &&
                indexes.front() != 0)
        << "not in index order";
    for (int i = 1; i <= kPairs; ++i) {
        for (const std::string& name : {"ulza" + std::to_string(i), "ulzb" + std::to_string(i)}) {
            const std::optional<InterfaceRow> row = findRow(rows, name);
            ASSERT_TRUE(row) << name << " is missing";
            // rfind with position 0 is a starts-with test: the description must open with the name
            // and its veth kind.
            EXPECT_EQ(row->description.rfind(name + " (veth, ", 0), 0u) << row->description;
        }
    }
}

}  // namespace

}  // namespace ulz
