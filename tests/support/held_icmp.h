// The socket modes of run_ping_system.sh, and its "held" mode above all: the test binary starts as
// the program does when given CAP_NET_RAW, opening its raw ICMP sockets and then giving up every
// privilege; each pinger of the run gets copies of them, each prober copies of its own pair.
#pragma once

#include <fcntl.h>

#include <cstdlib>
#include <string>

#include "platform/privileges.h"

namespace ulz::test {

inline std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The runner's socket mode: the kind of socket its setting lets root use, or
// none when the binary runs without any ICMP permission; in the held mode,
// the raw sockets opened before the binary gave up CAP_NET_RAW.
struct SocketMode {
    std::string name = env("ULZ_SOCKET_MODE");
    bool denied() const { return name == "denied"; }
    echo::SocketKind kind() const {
        return name == "datagram" ? echo::SocketKind::Datagram : echo::SocketKind::Raw;
    }
    bool held() const { return name == "held"; }
};

inline bool heldMode() {
    return SocketMode().held();
}

// Empty outside the held mode. The first call gives the privileges up.
inline const StartUp& heldStart() {
    static const StartUp start = heldMode() ? giveUpPrivileges() : StartUp{};
    return start;
}

inline RawIcmpSockets copyOf(const RawIcmpSockets& sockets) {
    const auto copy = [](const Fd& fd) {
        return Fd(fd.get() < 0 ? -1 : ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    };
    return RawIcmpSockets{copy(sockets.v4), copy(sockets.v6)};
}

// The pinger's sockets.
inline RawIcmpSockets heldIcmpSockets() {
    return copyOf(heldStart().icmp);
}

// The prober's own sockets: copies share the filter of the original.
inline RawIcmpSockets heldProbeSockets() {
    return copyOf(heldStart().probeIcmp);
}

}  // namespace ulz::test
