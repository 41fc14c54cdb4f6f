/*
 * Runs one getaddrinfo call on a detached thread that shares ownership of the look-up state, so
 * either side may outlive the other. The thread fills the address list, sets done_ with release
 * ordering, then writes to the eventfd to wake any poller. waitFor polls that eventfd until done
 * or the deadline passes. running_ counts look-up threads that have not yet ended.
 */
#include "platform/name_resolution.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace ulz {

std::atomic<int> NameResolution::running_{0};

NameResolution::NameResolution(std::string host, int socketType, int ready)
    : host_(std::move(host)), socketType_(socketType), ready_(ready) {}

NameResolution::~NameResolution() {
    ::close(ready_);
}

std::shared_ptr<NameResolution> NameResolution::start(const std::string& host, int socketType) {
    const int ready = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ready < 0) return nullptr;
    std::shared_ptr<NameResolution> self(new NameResolution(host, socketType, ready));
    // Counted before the thread exists, so running() never misses a started thread; the catch
    // below undoes it.
    running_.fetch_add(1);
    try {
        // The thread owns a share of the state, so the state lives as long
        // as either side needs it; nothing else is reachable from it.
        std::thread([self] {
            self->run();
            running_.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        running_.fetch_sub(1);
        return nullptr;
    }
    return self;
}

void NameResolution::run() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socketType_;
    addrinfo* list = nullptr;
    // A host with an embedded NUL would be cut short by c_str(), so it is treated as not resolving
    // and the list stays empty.
    if (host_.find('\0') == std::string::npos &&
        ::getaddrinfo(host_.c_str(), nullptr, &hints, &list) == 0) {
        for (const addrinfo* a = list; a; a = a->ai_next) {
            // Skips other families and any address longer than sockaddr_storage, which memcpy
            // would overrun.
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                a->ai_addrlen > sizeof(sockaddr_storage)) {
                continue;
            }
            Address address;
            std::memcpy(&address.address, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            addresses_.push_back(address);
        }
        ::freeaddrinfo(list);
    }
    // Published before the wake-up: whoever sees done() sees the addresses.
    done_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    // The eventfd counter is never read back, so it stays readable once this write lands.
    [[maybe_unused]] const auto n = ::write(ready_, &one, sizeof one);
}

bool NameResolution::waitFor(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // duration_cast truncates: 0.9 ms left becomes 0 and the wait gives up.
        if (left.count() <= 0) return false;
        pollfd fd{ready_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return done();
    }
    return true;
}

}  // namespace ulz
