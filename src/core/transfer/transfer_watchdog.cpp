// Phase tracking and time limits of one FTP transfer.
#include "core/transfer/transfer_watchdog.h"

namespace ulz {

TransferWatchdog::TransferWatchdog(const FtpTimeouts& timeouts, Clock::time_point start)
    : timeouts_(timeouts), since_(start) {}

void TransferWatchdog::enter(Phase phase, Clock::time_point now) {
    if (phase <= phase_) return;
    phase_ = phase;
    since_ = now;
}

void TransferWatchdog::loggedIn(Clock::time_point now) {
    enter(Phase::LoggedIn, now);
}

void TransferWatchdog::dataOpened(Clock::time_point now) {
    enter(Phase::Data, now);
}

void TransferWatchdog::bytesMoved(Clock::time_point now) {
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
        case FtpTimeout::FinalReply:
        case FtpTimeout::Farewell:
            limit = timeouts_.finalReply;
            break;
        case FtpTimeout::None:
            return FtpTimeout::None;
    }
    return now - since_ >= limit ? pending() : FtpTimeout::None;
}

}  // namespace ulz
