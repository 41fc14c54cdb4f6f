// The time limits of one FTP transfer: told what happened and when, it says
// which limit, if any, has run out. A server may stall in any phase, and each
// phase has its own patience.
#pragma once

#include <chrono>
#include <cstdint>

namespace ulz {

struct FtpTimeouts {
    // From the start until the server has accepted the log-in.
    std::chrono::milliseconds connectAndLogin{15'000};
    // After the log-in, until the server opens the data connection.
    std::chrono::milliseconds dataConnection{30'000};
    // While the data connection is open, without a byte moving on it.
    std::chrono::milliseconds silentData{30'000};
    // Once the data connection is closed, until the reply that ends the transfer;
    // the farewell after that reply gets as long again.
    std::chrono::milliseconds finalReply{30'000};
    // While the data connection is open, the least it must carry in each
    // slowRateTime: slowRateFloor bytes a second on average. A server that
    // trickles a byte now and then never goes silent, but would hold the
    // transfer for ever. A time of 0 turns the rule off.
    std::int64_t slowRateFloor = 1024;
    std::chrono::milliseconds slowRateTime{30'000};
};

enum class FtpTimeout {
    None,
    ConnectAndLogin,
    DataConnection,
    SilentData,
    // Bytes move, but fewer than the floor's in its time.
    SlowRate,
    FinalReply,
    // The transfer is complete, but the parting words take too long: stop
    // waiting, the transfer's outcome stands.
    Farewell,
};

class TransferWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase { Connecting, LoggedIn, Data, DataClosed, Done };

    TransferWatchdog(const FtpTimeouts& timeouts, Clock::time_point start);

    // The events move the phase forward only: one that belongs to a phase
    // already left is ignored, and one may skip phases whose events went
    // unseen (a data connection also means the log-in is through).
    void loggedIn(Clock::time_point now);
    void dataOpened(Clock::time_point now);
    // Some bytes went over the data connection.
    void bytesMoved(Clock::time_point now);
    // The data the transfer has moved so far, as the slow-rate rule counts
    // it (received, or acknowledged by the server); it may start over from
    // 0 (a redirected upload sends its body again). Counts in the data
    // phase only; it does not stand for bytesMoved.
    void dataTotal(Clock::time_point now, std::uint64_t total);
    void dataClosed(Clock::time_point now);
    // The reply that ends the transfer has come.
    void finalReply(Clock::time_point now);

    // The limit of the current phase that has run out at `now`, if any.
    FtpTimeout check(Clock::time_point now) const;
    // The limit that governs the current phase, whether it has run out or not.
    FtpTimeout pending() const;

private:
    void enter(Phase phase, Clock::time_point now);
    // Bytes a period of the slow-rate rule must carry.
    std::uint64_t periodDue() const;

    FtpTimeouts timeouts_;
    Phase phase_ = Phase::Connecting;
    // Start of the current phase; in the data phase, the last byte moved.
    Clock::time_point since_;
    // The slow-rate rule's current period: its start, the total then, and
    // the total last told.
    Clock::time_point periodStart_;
    std::uint64_t periodBytes_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace ulz
