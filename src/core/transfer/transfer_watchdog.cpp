// Phase tracking and time limits of one FTP transfer.
#include "core/transfer/transfer_watchdog.h"

#include <algorithm>

namespace ulz {

// The watchdog starts in the connecting phase with `since_` at `start`, so the connect-and-login
// limit counts from the moment the transfer began.
TransferWatchdog::TransferWatchdog(const FtpTimeouts& timeouts, Clock::time_point start)
    : timeouts_(timeouts), since_(start) {}

void TransferWatchdog::enter(Phase phase, Clock::time_point now) {
    // Phases are ordered as declared in the enum, so an event for the current phase or an earlier
    // one is ignored, and a later event can skip phases.
    if (phase <= phase_) return;
    phase_ = phase;
    since_ = now;
    // The first slow-rate period starts on entering the data phase, counting from whatever total
    // has already been reported.
    if (phase == Phase::Data) {
        periodStart_ = now;
        periodBytes_ = total_;
    }
}

void TransferWatchdog::dataTotal(Clock::time_point now, std::uint64_t total) {
    // A smaller total means the count started over; rebasing the period on it keeps the unsigned
    // subtraction below from wrapping.
    if (total < total_) periodBytes_ = total;  // counted again from the start
    total_ = total;
    if (phase_ != Phase::Data || timeouts_.slowRateTime.count() <= 0) return;
    // A period that carried its due gives way to the next one.
    if (now - periodStart_ >= timeouts_.slowRateTime && total_ - periodBytes_ >= periodDue()) {
        periodStart_ = now;
        periodBytes_ = total_;
    }
}

std::uint64_t TransferWatchdog::periodDue() const {
    // A negative floor counts as 0, which makes the due 0, so the slow-rate rule can never fire.
    const auto floor =
        static_cast<std::uint64_t>(std::max<std::int64_t>(timeouts_.slowRateFloor, 0));
    // The due is the floor times the period in seconds: 1024 bytes a second over 30000 ms gives
    // 30720 bytes.
    return floor * static_cast<std::uint64_t>(timeouts_.slowRateTime.count()) / 1000;
}

void TransferWatchdog::loggedIn(Clock::time_point now) {
    enter(Phase::LoggedIn, now);
}

void TransferWatchdog::dataOpened(Clock::time_point now) {
    enter(Phase::Data, now);
}

void TransferWatchdog::bytesMoved(Clock::time_point now) {
    // Bytes arriving before `dataOpened` are proof that the data phase has begun.
    if (phase_ < Phase::Data) {
        enter(Phase::Data, now);
    } else if (phase_ == Phase::Data && now > since_) {
        since_ = now;
    }
}

void TransferWatchdog::dataClosed(Clock::time_point now) {
    enter(Phase::DataClosed, now);
}

void TransferWatchdog::finalReply(Clock::time_point now) {
    enter(Phase::Done, now);
}

FtpTimeout TransferWatchdog::pending() const {
    switch (phase_) {
        case Phase::Connecting:
            return FtpTimeout::ConnectAndLogin;
        case Phase::LoggedIn:
            return FtpTimeout::DataConnection;
        case Phase::Data:
            return FtpTimeout::SilentData;
        case Phase::DataClosed:
            return FtpTimeout::FinalReply;
        case Phase::Done:
            return FtpTimeout::Farewell;
    }
    return FtpTimeout::None;
}

FtpTimeout TransferWatchdog::check(Clock::time_point now) const {
    std::chrono::milliseconds limit{};
    switch (pending()) {
        case FtpTimeout::ConnectAndLogin:
            limit = timeouts_.connectAndLogin;
            break;
        case FtpTimeout::DataConnection:
            limit = timeouts_.dataConnection;
            break;
        case FtpTimeout::SilentData:
            limit = timeouts_.silentData;
            break;
        case FtpTimeout::SlowRate:
        case FtpTimeout::FinalReply:
        case FtpTimeout::Farewell:
            limit = timeouts_.finalReply;
            break;
        case FtpTimeout::None:
            return FtpTimeout::None;
    }
    // The phase's own limit is checked first and takes precedence over the slow-rate rule.
    if (now - since_ >= limit) return pending();
    if (phase_ == Phase::Data && timeouts_.slowRateTime.count() > 0 &&
        now - periodStart_ >= timeouts_.slowRateTime && total_ - periodBytes_ < periodDue()) {
        return FtpTimeout::SlowRate;
    }
    return FtpTimeout::None;
}

}  // namespace ulz
