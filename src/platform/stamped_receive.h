// Datagrams read with the kernel's receive stamp, and poll time-outs: a busy
// machine may wake the reading thread milliseconds after a datagram arrived,
// and that wait is not part of a round trip.
#pragma once

#include <sys/socket.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ulz {

using SteadyClock = std::chrono::steady_clock;

// A duration as the timespec that ppoll() takes.
timespec toTimespec(SteadyClock::duration d);

// Asks the kernel to stamp every datagram `socket` receives.
void enableReceiveStamps(int socket);

struct StampedDatagram {
    std::size_t size = 0;  // bytes placed at the start of the buffer
    sockaddr_storage from{};
    // When it arrived, on the steady clock: the read time less the wait the
    // stamp shows, when that puts the arrival between `notBefore` and the
    // read (a clock step makes it fall outside); otherwise the read time.
    SteadyClock::time_point arrived;
};

// Asks the kernel to stamp each request `socket` sends as it enters the
// machine's output queue, once the send call has run and the next hop's link
// address is known. What the request waited before, for a thread held up on
// a busy machine or for the neighbour's address, is not the line's time; the
// queue itself, where an upload can hold it, is.
void enableSendStamps(int socket);

// The steady time of the last send stamp waiting on `socket`'s error queue,
// which is emptied; nothing when none waits, or when the stamp falls outside
// `notBefore` and now (a clock step).
std::optional<SteadyClock::time_point> readSendStamps(int socket,
                                                      SteadyClock::time_point notBefore);

// Reads one waiting datagram; nothing when none waits or the read fails.
std::optional<StampedDatagram> receiveStamped(int socket, std::span<std::uint8_t> buffer, int flags,
                                              SteadyClock::time_point notBefore);

}  // namespace ulz
