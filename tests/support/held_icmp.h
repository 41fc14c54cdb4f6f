// The "held" mode of run_ping_system.sh: the test binary starts as the
// program does when given CAP_NET_RAW, opening its raw ICMP sockets and then
// giving up every privilege; each pinger of the run gets copies of them.
#pragma once

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "platform/privileges.h"

namespace ulz::testing {

inline bool heldMode() {
    const char* mode = std::getenv("ULZ_SOCKET_MODE");
    return mode && std::string(mode) == "held";
}

// Empty outside the held mode. The first call gives the privileges up.
inline RawIcmpSockets heldIcmpSockets() {
    static const StartUp start = heldMode() ? giveUpPrivileges() : StartUp{};
    const auto copy = [](const Fd& fd) {
        return Fd(fd.get() < 0 ? -1 : ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    };
    return RawIcmpSockets{copy(start.icmp.v4), copy(start.icmp.v6)};
}

}  // namespace ulz::testing
