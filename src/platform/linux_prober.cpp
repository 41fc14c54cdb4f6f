// The Linux echo probes: the owner's calls become commands for the worker,
// which sends, reads the replies and gives up on the late ones, waiting on
// all of it at once in one poll.
#include "platform/linux_prober.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "core/latency/loaded_latency.h"
#include "core/transfer/ftp_failure.h"
#include "platform/icmp_packet.h"
#include "platform/name_resolution.h"
#include "platform/stamped_receive.h"

namespace ulz {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLostAfter = std::chrono::milliseconds(kProbeLostAfterMs);

// Room for the largest IPv4 datagram, so a reply is never truncated (a
// truncated reply would fail its checksum).
constexpr std::size_t kReceiveBufferSize = 65536;

std::string cannotProbe(const std::string& host, const std::string& why) {
    if (host.empty()) return "Impossible d'envoyer un ping : aucun hôte.";
    return "Impossible d'envoyer un ping à " + printableText(host, kMaxReplyChars) + " : " + why +
           ".";
}

// Round-trip time in milliseconds, to the microsecond.
double milliseconds(Clock::duration d) {
    return static_cast<double>(std::chrono::round<std::chrono::microseconds>(d).count()) / 1000.0;
}

}  // namespace

struct LinuxProber::Command {
    enum class Kind { Target, Probe, Cancel };
    Kind kind = Kind::Probe;
    // Target:
    std::string host;
    AddressFamily family = AddressFamily::Auto;
    int dataBytes = 0;
    // Probe:
    std::function<void(const ProbeOutcome&)> done;
    std::uint64_t generation = 0;
    Clock::time_point asked;
};

// Everything below runs on the worker thread, except push() and stop().
class LinuxProber::Worker {
public:
    Worker(LinuxProber& owner, RawIcmpSockets held)
        : owner_(owner),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          held_(std::move(held)),
          receive_(kReceiveBufferSize) {
        if (wake_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        identifier_ = echo::newIdentifier();
        echo::configureHeld(held_, identifier_);
    }

    void push(Command command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        wake();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
    }

    void run() {
        for (;;) {
            std::vector<Command> commands;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                commands.swap(commands_);
            }
            for (Command& c : commands) apply(std::move(c));
            finishLookups();
            // Replies first: one that arrived before its probe's deadline
            // counts, even when this thread reads it after.
            readReplies(v4_, true);
            readReplies(v6_, false);
            expire(Clock::now());
            wait();
        }
    }

private:
    struct Waiting {
        std::function<void(const ProbeOutcome&)> done;
        std::uint64_t generation = 0;
        Clock::time_point asked;
    };
    // A target as set, and the probes that wait for its look-up.
    struct Target {
        std::string host;
        AddressFamily family = AddressFamily::Auto;
        std::size_t payloadSize = 0;
        std::shared_ptr<NameResolution> lookup;  // while it runs
        std::optional<echo::Target> address;     // once it is known
        // Why no probe of the target can go out; empty when they can.
        std::string error;
        std::deque<Waiting> waiting;
    };
    struct InFlight {
        std::function<void(const ProbeOutcome&)> done;
        std::uint64_t generation = 0;
        Clock::time_point sent;
        icmp::IpAddress peer;
        bool raw = false;
        std::string address;
        // When the kernel queued the request to go out, as it stamped it.
        std::optional<Clock::time_point> queued;
    };

    static std::shared_ptr<Target> noTarget() {
        auto none = std::make_shared<Target>();
        none->error = cannotProbe({}, {});
        return none;
    }

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
    }

    void deliver(std::function<void(const ProbeOutcome&)> done, std::uint64_t generation,
                 ProbeOutcome outcome) {
        owner_.post_([current = owner_.generation_, generation, done = std::move(done),
                      outcome = std::move(outcome)] {
            if (current->load() == generation && done) done(outcome);
        });
    }

    void apply(Command command) {
        switch (command.kind) {
            case Command::Kind::Target:
                setTarget(std::move(command.host), command.family, command.dataBytes);
                break;
            case Command::Kind::Probe:
                if (!target_->error.empty()) {
                    deliver(std::move(command.done), command.generation, {{}, target_->error, {}});
                } else if (target_->address) {
                    send(*target_, std::move(command.done), command.generation);
                } else {
                    target_->waiting.push_back(
                        {std::move(command.done), command.generation, command.asked});
                }
                break;
            case Command::Kind::Cancel:
                for (const auto& t : resolving_) t->waiting.clear();
                std::erase_if(resolving_, [&](const auto& t) { return t != target_; });
                inFlight_.clear();
                break;
        }
    }

    // One look-up per target, on a thread of its own (see NameResolution):
    // meanwhile this thread goes on serving the probes out, and the earlier
    // targets' look-ups go on for the probes that wait for them.
    void setTarget(std::string host, AddressFamily family, int dataBytes) {
        std::erase_if(resolving_, [](const auto& t) { return t->waiting.empty(); });
        target_ = std::make_shared<Target>();
        target_->host = std::move(host);
        target_->family = family;
        target_->payloadSize = static_cast<std::size_t>(
            std::clamp<std::int64_t>(dataBytes, 0, static_cast<std::int64_t>(icmp::kMaxPayload)));
        const std::string& name = target_->host;
        if (name.empty() || name.find('\0') != std::string::npos) {
            target_->error = cannotProbe(name, "hôte introuvable");
            return;
        }
        // An IPv6 literal may come in brackets, as in a URL.
        target_->lookup = NameResolution::start(std::string(unbracketedHost(name)), SOCK_DGRAM);
        if (!target_->lookup) {
            target_->error = cannotProbe(name, "recherche du nom impossible");
            return;
        }
        resolving_.push_back(target_);
    }

    // The targets whose look-up ended: their waiting probes go out, or get
    // the reason why they cannot.
    void finishLookups() {
        for (auto it = resolving_.begin(); it != resolving_.end();) {
            Target& t = **it;
            if (!t.lookup->done()) {
                ++it;
                continue;
            }
            const auto lookup = std::exchange(t.lookup, nullptr);
            if (lookup->addresses().empty()) {
                t.error = cannotProbe(t.host, "hôte introuvable");
            } else if (auto address = echo::pickTarget(lookup->addresses(), t.family)) {
                t.address = std::move(address);
            } else {
                // The name stands for addresses, none of the chosen version.
                t.error = cannotProbe(t.host, noAddressOfFamilyText(t.family));
            }
            for (Waiting& w : std::exchange(t.waiting, {})) {
                if (t.address) {
                    send(t, std::move(w.done), w.generation);
                } else {
                    deliver(std::move(w.done), w.generation, {{}, t.error, {}});
                }
            }
            it = resolving_.erase(it);
        }
    }

    void send(const Target& target, std::function<void(const ProbeOutcome&)> done,
              std::uint64_t generation) {
        const echo::Target& to = *target.address;
        const bool v4 = to.ip.family == icmp::Family::V4;
        echo::EchoSocket& channel = v4 ? v4_ : v6_;
        if (channel.fd < 0) {
            // Opened at the first probe of its IP version and kept; one that
            // cannot open is tried again at the next probe.
            channel = echo::openEchoSocket(v4, held_, identifier_);
            if (channel.fd < 0) {
                deliver(std::move(done), generation,
                        {{}, echo::socketErrorText(channel.error), {}});
                return;
            }
            // A held socket heard the machine's replies since the start.
            if (channel.held) echo::discardWaiting(channel.fd);
            enableSendStamps(channel.fd);
            readSendStamps(channel.fd, Clock::time_point{});
        }
        owner_.lastKind_.store(channel.kind);

        // The sequence tells the probes in flight apart; a number still in
        // use (some 65536 probes ago) is skipped.
        do {
            ++sequence_;
        } while (inFlight_.count(sequence_));
        const auto request =
            icmp::buildEchoRequest(to.ip.family, identifier_, sequence_, target.payloadSize);
        InFlight probe{std::move(done),
                       generation,
                       {},
                       to.ip,
                       channel.raw(),
                       echo::addressText(to.address),
                       {}};
        probe.sent = Clock::now();
        // A request the network refuses (no route while the line is down) is
        // a lost probe, given up at its deadline like one that vanished
        // further away.
        const auto n = ::sendto(channel.fd, request.data(), request.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to.address), to.length);
        // The round trip starts when the kernel queued the request to go out,
        // as it stamped it while sending: what held this thread back before
        // (a busy machine) is not the line's. The stamp is taken before the
        // request meets the interface's queue, so a full queue still counts.
        if (n == static_cast<ssize_t>(request.size())) {
            probe.queued = readSendStamps(channel.fd, probe.sent);
        }
        inFlight_.emplace(sequence_, std::move(probe));
    }

    // Reads every datagram waiting on the socket, and delivers the probes
    // they answer.
    void readReplies(const echo::EchoSocket& channel, bool v4) {
        if (channel.fd < 0) return;
        const icmp::Family family = v4 ? icmp::Family::V4 : icmp::Family::V6;
        const bool withIpHeader = channel.raw() && v4;
        while (const auto reply =
                   receiveStamped(channel.fd, receive_, MSG_DONTWAIT, oldestSent())) {
            const std::span<const std::uint8_t> datagram(receive_.data(), reply->size);
            const auto echo = icmp::parseEcho(datagram, family, withIpHeader);
            if (!echo) continue;
            const auto it = inFlight_.find(echo->sequence);
            if (it == inFlight_.end()) continue;  // a late or a foreign reply
            const icmp::ReplyFilter filter{
                .family = family,
                .withIpHeader = withIpHeader,
                .checkIdentifier = it->second.raw,
                .identifier = identifier_,
                .sequence = echo->sequence,
                .peer = it->second.peer,
            };
            if (!icmp::isOurReply(datagram, echo::toIpAddress(reply->from), filter)) continue;
            InFlight probe = std::move(it->second);
            inFlight_.erase(it);
            ProbeOutcome outcome{{}, {}, std::move(probe.address)};
            // The stamp is read on another clock: one that falls after the
            // reply (a loopback answers within microseconds) is not used.
            Clock::time_point start = probe.sent;
            if (probe.queued && *probe.queued <= reply->arrived) {
                start = std::max(start, *probe.queued);
            }
            const auto roundTrip = reply->arrived - start;
            if (roundTrip <= kLostAfter) outcome.rttMs = milliseconds(roundTrip);
            deliver(std::move(probe.done), probe.generation, std::move(outcome));
        }
    }

    // Gives up the probes past their deadline, and the ones that waited as
    // long for a look-up that does not end.
    void expire(Clock::time_point now) {
        for (auto it = inFlight_.begin(); it != inFlight_.end();) {
            if (now - it->second.sent < kLostAfter) {
                ++it;
                continue;
            }
            deliver(std::move(it->second.done), it->second.generation,
                    {{}, {}, std::move(it->second.address)});
            it = inFlight_.erase(it);
        }
        for (const auto& t : resolving_) {
            while (!t->waiting.empty() && now - t->waiting.front().asked >= kLostAfter) {
                deliver(std::move(t->waiting.front().done), t->waiting.front().generation,
                        {{}, cannotProbe(t->host, "pas de réponse du serveur de noms"), {}});
                t->waiting.pop_front();
            }
        }
    }

    Clock::time_point oldestSent() const {
        Clock::time_point oldest = Clock::now() - kLostAfter;
        for (const auto& [sequence, probe] : inFlight_) oldest = std::min(oldest, probe.sent);
        return oldest;
    }

    // Until a command comes, a reply or an error arrives, the look-up ends,
    // or the next deadline passes.
    void wait() {
        std::optional<Clock::time_point> deadline;
        const auto earlier = [&](Clock::time_point t) {
            if (!deadline || t < *deadline) deadline = t;
        };
        for (const auto& [sequence, probe] : inFlight_) earlier(probe.sent + kLostAfter);
        std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
        for (const echo::EchoSocket* channel : {&v4_, &v6_}) {
            if (channel->fd >= 0) fds.push_back({channel->fd, POLLIN, 0});
        }
        const std::size_t sockets = fds.size();
        for (const auto& t : resolving_) {
            if (!t->waiting.empty()) earlier(t->waiting.front().asked + kLostAfter);
            fds.push_back({t->lookup->readyFd(), POLLIN, 0});
        }

        timespec timeout{};
        if (deadline) timeout = toTimespec(std::max(*deadline - Clock::now(), Clock::duration{}));
        if (::ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, nullptr) <= 0) return;
        if (fds[0].revents) {
            std::uint64_t value;
            [[maybe_unused]] const auto n = ::read(wake_.get(), &value, sizeof value);
        }
        // An ICMP error for an earlier request (an unreachable host) stays
        // pending on a datagram socket until it is read.
        for (std::size_t i = 1; i < sockets; ++i) {
            if (fds[i].revents & POLLERR) echo::clearPendingError(fds[i].fd);
        }
    }

    LinuxProber& owner_;
    const Fd wake_;
    const RawIcmpSockets held_;
    std::vector<std::uint8_t> receive_;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;

    // The target of the next probes; none set: no host.
    std::shared_ptr<Target> target_ = noTarget();
    // The targets whose look-up runs: the current one, and earlier ones
    // while probes wait for them.
    std::vector<std::shared_ptr<Target>> resolving_;

    echo::EchoSocket v4_;
    echo::EchoSocket v6_;
    std::map<std::uint16_t, InFlight> inFlight_;
};

LinuxProber::LinuxProber(Post post, RawIcmpSockets held)
    : post_(std::move(post)),
      generation_(std::make_shared<std::atomic<std::uint64_t>>(1)),
      worker_(std::make_unique<Worker>(*this, std::move(held))) {
    thread_ = std::thread([this] { worker_->run(); });
}

LinuxProber::~LinuxProber() {
    generation_->fetch_add(1);
    worker_->stop();
    thread_.join();
}

void LinuxProber::push(Command command) {
    worker_->push(std::move(command));
}

void LinuxProber::setTarget(const std::string& host, AddressFamily family, int dataBytes) {
    Command command;
    command.kind = Command::Kind::Target;
    command.host = host;
    command.family = family;
    command.dataBytes = dataBytes;
    push(std::move(command));
}

void LinuxProber::probe(std::function<void(const ProbeOutcome&)> done) {
    Command command;
    command.kind = Command::Kind::Probe;
    command.done = std::move(done);
    command.generation = generation_->load();
    command.asked = Clock::now();
    push(std::move(command));
}

void LinuxProber::cancel() {
    generation_->fetch_add(1);
    Command command;
    command.kind = Command::Kind::Cancel;
    push(std::move(command));
}

}  // namespace ulz
