// The kernel's answer to a link-table request (rtnetlink RTM_GETLINK), for the
// whole table or one link, turned into interface rows: pure code over bytes,
// so that it can be tested and fuzzed without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/traffic/interface_table.h"

namespace ulz {

// Reads the datagrams of one answer in the order they arrive. Whatever the
// bytes, it never reads outside them: a message whose length does not fit
// fails the whole answer (nothing after it can be located), and a link whose
// attribute list is malformed, or that carries no octet counters, is left out.
class LinkDumpParser {
public:
    enum class State { More, Done, Failed };
    // What was asked: the whole table, which the kernel sends as a multipart
    // dump ended by NLMSG_DONE, or one link by its index, which it answers
    // with that link's message alone or with an error.
    enum class Answer { Dump, OneLink };

    // Only messages carrying `sequence` belong to this answer; others are
    // left-overs of an earlier, abandoned request. Empty: accept any.
    explicit LinkDumpParser(std::optional<std::uint32_t> sequence = std::nullopt,
                            Answer answer = Answer::Dump)
        : sequence_(sequence), answer_(answer) {}

    // Parses one datagram. Once the answer is Done or Failed, the rest is ignored.
    State feed(std::span<const std::byte> datagram);
    State state() const { return state_; }
    // The error the kernel answered with (a negative errno, -ENODEV for a link
    // that does not exist); 0 when it sent none, even if the answer Failed.
    int error() const { return error_; }
    // The kernel flagged the dump as inconsistent: links came or went while it
    // was being written, so one may be missing.
    bool interrupted() const { return interrupted_; }
    // The links of a completed answer by ascending interface index; empty
    // unless Done. At most one for a one-link answer, none when its link was
    // malformed.
    std::vector<InterfaceRow> takeRows();

private:
    void parseLink(std::span<const std::byte> body);

    std::optional<std::uint32_t> sequence_;
    Answer answer_;
    State state_ = State::More;
    int error_ = 0;
    bool interrupted_ = false;
    // By interface index: the order of the rows, and a link listed twice by an
    // interrupted dump counts once.
    std::map<int, InterfaceRow> links_;
};

// The rows of a dump whose datagrams are laid end to end in `bytes`; empty
// unless the dump is complete and free of errors.
std::vector<InterfaceRow> parseLinkDump(std::span<const std::byte> bytes);

// The link of a one-link answer whose datagrams are laid end to end in
// `bytes`, skipping messages of any other sequence when `sequence` is given;
// nothing when the kernel answered with an error or the link is malformed.
std::optional<InterfaceRow> parseLinkAnswer(std::span<const std::byte> bytes,
                                            std::optional<std::uint32_t> sequence = std::nullopt);

// "name (what it is[, hardware address])": the kind of virtual link when the
// kernel names one, otherwise the link-layer type (an ARPHRD_* value), and the
// hardware address of Ethernet-like links. `index` stands in for a missing name.
std::string describeLink(std::string_view name, int index, std::uint16_t type,
                         std::span<const std::byte> address, std::string_view kind);

}  // namespace ulz
