// The one guard for work that finishes later (an echo request, a transfer):
// a continuation runs only if the work it belongs to was neither dropped nor
// replaced meanwhile, so a test that was stopped never hears from it again.
#pragma once

#include <cstdint>

namespace ulz {

class PendingCall {
public:
    using Ticket = std::uint64_t;

    // Marks new work as pending; its continuations carry the ticket.
    Ticket start() {
        pending_ = true;
        return ++generation_;
    }
    // True while the work of `ticket` is pending; its intermediate events run.
    bool current(Ticket ticket) const { return pending_ && ticket == generation_; }
    // True once, for the work's final event: the work is then no longer pending.
    bool finish(Ticket ticket) {
        if (!current(ticket)) return false;
        pending_ = false;
        return true;
    }
    // Forgets the pending work: none of its continuations will run.
    void drop() {
        pending_ = false;
        ++generation_;
    }
    bool pending() const { return pending_; }

private:
    Ticket generation_ = 0;
    bool pending_ = false;
};

}  // namespace ulz
