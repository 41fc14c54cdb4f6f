// A name look-up that nobody has to wait for. getaddrinfo cannot be cancelled
// and may hang for as long as the name servers stay silent, so each look-up
// runs on a detached thread of its own that holds only the look-up's shared
// state: a caller that stops caring (a window that closes, a newer request)
// lets it go and never waits for it, and the thread ends on its own when the
// resolver gives up, touching nothing but that state.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ulz {

class NameResolution {
public:
    struct Address {
        sockaddr_storage address{};
        socklen_t length = 0;
    };

    // Starts looking `host` up (any family, `socketType` as getaddrinfo's
    // hint). Returns null when no thread can be started.
    static std::shared_ptr<NameResolution> start(const std::string& host, int socketType);

    ~NameResolution();
    NameResolution(const NameResolution&) = delete;
    NameResolution& operator=(const NameResolution&) = delete;

    // Becomes readable (poll) once the look-up is over; never read it.
    int readyFd() const { return ready_; }
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Once done(): the addresses found, in the resolver's order (empty when
    // the name does not resolve).
    const std::vector<Address>& addresses() const { return addresses_; }

    // Waits until the look-up is over or `timeout` passed; true when over.
    bool waitFor(std::chrono::milliseconds timeout) const;

    // Look-ups whose thread has not ended yet, in the whole process.
    static int running() { return running_.load(); }

private:
    NameResolution(std::string host, int socketType, int ready);
    void run();

    const std::string host_;
    const int socketType_;
    const int ready_;
    std::atomic<bool> done_{false};
    std::vector<Address> addresses_;

    static std::atomic<int> running_;
};

}  // namespace ulz
