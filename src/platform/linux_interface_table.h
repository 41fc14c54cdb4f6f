// The interface table of the running Linux system, read from the kernel over
// an rtnetlink socket: one dump request and its answer per read of the table,
// one plain request and its answer per read of a link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "core/traffic/interface_table.h"

namespace ulz {

class LinkDumpParser;

class LinuxInterfaceTable final : public InterfaceTable {
public:
    LinuxInterfaceTable() = default;
    ~LinuxInterfaceTable() override;

    LinuxInterfaceTable(const LinuxInterfaceTable&) = delete;
    LinuxInterfaceTable& operator=(const LinuxInterfaceTable&) = delete;

    // The interfaces of the network namespace the program runs in, by ascending
    // interface index. Safe to call from several threads.
    std::vector<InterfaceRow> read() override;
    // The interface of that index in the same namespace, as read() would list
    // it; nothing when there is none or it could not be read. Safe to call
    // from several threads.
    std::optional<InterfaceRow> readLink(int index) override;

private:
    enum class Outcome { Complete, Interrupted, Failed, TimedOut };
    // How one request went: the parser ended its answer (Done or Failed), or
    // the socket failed, cut a datagram short or waited in vain.
    enum class Transfer { Ended, Failed, TimedOut };

    Outcome dump(std::vector<InterfaceRow>& rows);
    // Sends an RTM_GETLINK request, for the link `index` or for all of them
    // (a dump) when it is 0, and feeds the kernel's datagrams to `parser`
    // until it ends the answer.
    Transfer exchange(int index, std::uint32_t sequence, LinkDumpParser& parser);
    bool openSocket();
    void closeSocket();

    std::mutex mutex_;
    // Kept open between reads: opening a socket costs more than the dump itself.
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
    std::vector<std::byte> buffer_;
};

}  // namespace ulz
