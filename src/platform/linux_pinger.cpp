// The Linux echo service: sockets, name resolution and the reply wait, all on
// one worker thread.
#include "platform/linux_pinger.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/transfer/ftp_failure.h"
#include "platform/echo_socket.h"
#include "platform/fd.h"
#include "platform/icmp_packet.h"
#include "platform/name_resolution.h"
#include "platform/stamped_receive.h"

namespace ulz {

namespace {

using Clock = std::chrono::steady_clock;

// Resolved once per address text, so that a statistics run does not query
// the name server every second; small, because the program pings one host at
// a time. A name is looked up again after a while, as its address may change
// during a run of several days; if that look-up fails, the old address stays.
constexpr std::size_t kMaxCachedHosts = 16;
constexpr auto kResolveAgainAfter = std::chrono::minutes(10);
// Look-ups that may run at once (each on a thread of its own, see
// NameResolution); beyond that a new host reads as not resolving until one
// of them ends. How often a wait for a look-up checks for a newer request.
constexpr std::size_t kMaxLookups = 8;
constexpr int kLookupSliceMs = 20;

// Room for the largest IPv4 datagram, so a reply is never truncated (a
// truncated reply would fail its checksum).
constexpr std::size_t kReceiveBufferSize = 65536;

// A host's addresses as last looked up.
struct Resolved {
    std::vector<NameResolution::Address> addresses;
    Clock::time_point resolvedAt;
};

std::int64_t wholeMilliseconds(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

// The blocking part: only the worker thread calls serve(); interrupt() is
// safe from any thread.
class LinuxPinger::Worker {
public:
    struct Result {
        PingOutcome outcome;
        SocketKind kind = SocketKind::None;
        Clock::duration roundTrip{};
        bool interrupted = false;
    };

    explicit Worker(RawIcmpSockets held)
        : stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          receive_(kReceiveBufferSize),
          held_(std::move(held)) {
        if (stop_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        identifier_ = echo::newIdentifier();
        echo::configureHeld(held_, identifier_);
    }

    // Ends the current wait and every later one at once.
    void interrupt() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(stop_.get(), &one, sizeof one);
    }

    // `superseded` tells whether a newer request waits: a look-up that hangs
    // then gives way, its request counting as one whose host does not resolve.
    Result serve(const std::string& host, AddressFamily family, int size,
                 const std::function<bool()>& superseded) {
        Result result;
        const Resolved* resolved = resolve(host, superseded, result);
        if (!resolved) return result;  // does not resolve: no request, no reply, no error
        const std::optional<echo::Target> target = echo::pickTarget(resolved->addresses, family);
        if (!target) {
            // The name stands for addresses, none of the chosen version.
            result.outcome.error = "Impossible d'envoyer un ping à " +
                                   printableText(host, kMaxReplyChars) + " : " +
                                   noAddressOfFamilyText(family) + ".";
            return result;
        }
        result.outcome.address = echo::addressText(target->address);

        const bool v4 = target->ip.family == icmp::Family::V4;
        // A socket for this request alone: the unprivileged ping socket
        // first, then the raw one held since the start, or a new one.
        const echo::EchoSocket opened = echo::openEchoSocket(v4, held_, identifier_);
        const int socket = opened.fd;
        result.kind = opened.kind;
        if (socket < 0) {
            result.outcome.error = echo::socketErrorText(opened.error);
            return result;
        }
        // A held socket heard everything since the last request: late replies
        // of old ones, and the stamps of their sending.
        enableSendStamps(socket);
        if (opened.held) {
            echo::discardWaiting(socket);
            readSendStamps(socket, Clock::time_point{});
        }
        const bool raw = result.kind == SocketKind::Raw;

        const std::uint16_t sequence = ++sequence_;
        const std::size_t payloadSize =
            static_cast<std::size_t>(std::clamp<int>(size, 0, icmp::kMaxPayload));
        const auto request =
            icmp::buildEchoRequest(target->ip.family, identifier_, sequence, payloadSize);
        const icmp::ReplyFilter filter{
            .family = target->ip.family,
            .withIpHeader = raw && v4,
            .checkIdentifier = raw,
            .identifier = identifier_,
            .sequence = sequence,
            .peer = target->ip,
        };

        const auto sent = Clock::now();
        const auto n =
            ::sendto(socket, request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&target->address), target->length);
        // A request the network refuses (no route while the line is down) is
        // a lost request, not a request never made: it is waited out and
        // reported as a time-out like one that vanished further away.
        const bool listening = n == static_cast<ssize_t>(request.size());
        if (!listening) {
            const int why = n < 0 ? errno : EMSGSIZE;
            const char* description = ::strerrordesc_np(why);
            result.outcome.refusal = "la requête vers " + result.outcome.address +
                                     " n'a pas pu partir : " +
                                     (description ? description : "erreur " + std::to_string(why));
        }
        std::optional<Clock::time_point> queued;
        const auto received = waitForReply(socket, listening, filter, sent, queued, result);
        if (result.interrupted) return result;
        // A reply is timed from when the request entered the output queue, as
        // the kernel stamped it, when it did (the wait before, for the thread
        // or the neighbour's address, is the machine's, not the line's).
        // Without a reply the wait ran to its deadline, so this is at least
        // the time-out.
        Clock::time_point start = sent;
        if (received) {
            if (const auto stamp = readSendStamps(socket, sent)) queued = stamp;
            if (queued && *queued <= *received) start = std::max(sent, *queued);
        }
        const auto elapsed = received.value_or(Clock::now()) - start;
        result.roundTrip = elapsed;
        result.outcome.rtt = static_cast<std::uint32_t>(wholeMilliseconds(elapsed));
        if (received && *result.outcome.rtt < Pinger::kTimeoutMs) {
            const auto us = std::chrono::round<std::chrono::microseconds>(elapsed).count();
            result.outcome.exactRttMs = static_cast<double>(us) / 1000.0;
        }
        return result;
    }

private:
    // The addresses of `host`, from the cache or a fresh look-up; null when it
    // does not resolve, or when the wait for the look-up was cut short (the
    // pinger stops: result.interrupted; a newer request waits: `superseded`).
    // A look-up cut short goes on alone and is taken up again if the same
    // host comes back while it runs; nothing ever waits for it to end.
    const Resolved* resolve(const std::string& host, const std::function<bool()>& superseded,
                            Result& result) {
        const auto cached = cache_.find(host);
        if (cached != cache_.end() &&
            Clock::now() - cached->second.resolvedAt < kResolveAgainAfter) {
            return &cached->second;
        }
        const Resolved* fallback = cached != cache_.end() ? &cached->second : nullptr;
        if (host.empty() || host.find('\0') != std::string::npos) return nullptr;

        std::erase_if(lookups_, [&](const auto& entry) {
            return entry.first != host && entry.second->done();
        });
        auto& lookup = lookups_[host];
        if (!lookup) {
            // A bound on the threads that hanging look-ups may hold.
            if (lookups_.size() > kMaxLookups) {
                lookups_.erase(host);
                return fallback;
            }
            // An IPv6 literal may come in brackets, as in a URL.
            lookup = NameResolution::start(std::string(unbracketedHost(host)), SOCK_DGRAM);
            if (!lookup) {
                lookups_.erase(host);
                return fallback;
            }
        }
        while (!lookup->done()) {
            pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {lookup->readyFd(), POLLIN, 0}};
            ::poll(fds, 2, kLookupSliceMs);
            if (fds[0].revents) {
                result.interrupted = true;
                return nullptr;
            }
            if (!lookup->done() && superseded && superseded()) return fallback;
        }
        const auto done = std::move(lookup);
        lookups_.erase(host);

        // Every address is kept: which one a request takes depends on the
        // IP version chosen at that moment (see pickTarget).
        if (done->addresses().empty()) return fallback;
        Resolved resolved{done->addresses(), Clock::now()};
        if (cached == cache_.end() && cache_.size() >= kMaxCachedHosts) cache_.clear();
        return &cache_.insert_or_assign(host, std::move(resolved)).first->second;
    }

    // Waits until our reply comes or the time-out passes; other packets do
    // not end the wait. Returns the time our reply arrived; `queued` takes
    // the request's send stamp when it comes first.
    std::optional<Clock::time_point> waitForReply(int socket, bool listening,
                                                  const icmp::ReplyFilter& filter,
                                                  Clock::time_point sent,
                                                  std::optional<Clock::time_point>& queued,
                                                  Result& result) {
        const auto deadline = sent + std::chrono::milliseconds(Pinger::kTimeoutMs);
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) {
                // A thread that woke late (a busy machine) may find the reply
                // waiting: it counts when the kernel's stamp puts it in time.
                if (!listening) return std::nullopt;
                const auto at = readReplies(socket, filter, sent);
                return at && *at < deadline ? at : std::nullopt;
            }
            pollfd fds[2] = {{stop_.get(), POLLIN, 0}, {socket, POLLIN, 0}};
            const timespec timeout = toTimespec(deadline - now);
            const int ready = ::ppoll(fds, listening ? 2 : 1, &timeout, nullptr);
            if (ready < 0) {
                if (errno == EINTR) continue;
                // Cannot wait: the request counts as lost, after its full time.
                listening = false;
                ::nanosleep(&timeout, nullptr);
                continue;
            }
            if (fds[0].revents) {
                result.interrupted = true;
                return std::nullopt;
            }
            if (!listening || !fds[1].revents) continue;
            if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // The send stamp waits on the error queue, and keeps it
                // signalled until it is read.
                if (const auto stamp = readSendStamps(socket, sent)) queued = stamp;
                echo::clearPendingError(socket);
                if (fds[1].revents & (POLLHUP | POLLNVAL)) listening = false;
            }
            if (const auto at = readReplies(socket, filter, sent)) return at;
        }
    }

    // Reads every datagram waiting on the socket; the time ours arrived, if it came.
    std::optional<Clock::time_point> readReplies(int socket, const icmp::ReplyFilter& filter,
                                                 Clock::time_point sent) {
        while (const auto reply = receiveStamped(socket, receive_, MSG_DONTWAIT, sent)) {
            const std::span<const std::uint8_t> datagram(receive_.data(), reply->size);
            if (icmp::isOurReply(datagram, echo::toIpAddress(reply->from), filter))
                return reply->arrived;
        }
        return std::nullopt;
    }

    Fd stop_;
    std::vector<std::uint8_t> receive_;
    RawIcmpSockets held_;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    std::map<std::string, Resolved> cache_;
    // Look-ups under way, by host; at most one per host.
    std::map<std::string, std::shared_ptr<NameResolution>> lookups_;
};

LinuxPinger::LinuxPinger(Post post, RawIcmpSockets held)
    : post_(std::move(post)),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      worker_(std::make_unique<Worker>(std::move(held))) {
    thread_ = std::thread([this] { run(); });
}

LinuxPinger::~LinuxPinger() {
    alive_->store(false);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_->interrupt();
    thread_.join();
}

void LinuxPinger::setSize(int bytes) {
    size_ = bytes;
}

void LinuxPinger::setAddress(const std::string& host) {
    host_ = host;
}

void LinuxPinger::setFamily(AddressFamily family) {
    family_ = family;
}

void LinuxPinger::ping(std::function<void(const PingOutcome&)> done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Request{host_, family_, size_, std::move(done)});
    }
    wake_.notify_one();
}

void LinuxPinger::run() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        auto result = worker_->serve(request.host, request.family, request.size, [this] {
            std::lock_guard lock(mutex_);
            return !queue_.empty();
        });
        if (result.interrupted) return;
        lastKind_.store(result.kind);
        lastRoundTripNs_.store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(result.roundTrip).count());
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        post_(
            [alive = alive_, done = std::move(request.done), outcome = std::move(result.outcome)] {
                if (alive->load() && done) done(outcome);
            });
    }
}

}  // namespace ulz
