// The Linux echo probes of the loaded line: one worker thread sends each
// probe the moment it is asked for, keeps many in flight on one socket per IP
// version, matches the replies as they come, and hands each outcome back to
// the owner's thread through `post`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/latency/prober.h"
#include "platform/echo_socket.h"

namespace ulz {

class LinuxProber final : public Prober {
public:
    // Runs a callable later on the owner's thread; callable from any thread.
    using Post = std::function<void(std::function<void()>)>;

    // held: raw sockets opened at the program's start for the prober alone
    // (a raw socket's filter keeps one identifier's replies), used when the
    // unprivileged datagram socket is refused.
    explicit LinuxProber(Post post, RawIcmpSockets held = {});
    // Stops the worker; no outcome is delivered afterwards, not even one
    // posted before.
    ~LinuxProber() override;

    LinuxProber(const LinuxProber&) = delete;
    LinuxProber& operator=(const LinuxProber&) = delete;

    // Looks the host up once, on the worker; the probes asked for meanwhile
    // go out when it ends.
    void setTarget(const std::string& host, AddressFamily family, int dataBytes) override;
    void probe(std::function<void(const ProbeOutcome&)> done) override;
    void cancel() override;

    // The kind of socket the last probe went out on (None before any), for
    // the tests; read it once that probe's outcome has arrived.
    echo::SocketKind lastSocketKind() const { return lastKind_.load(); }

private:
    struct Command;
    class Worker;

    void push(Command command);

    Post post_;
    // Bumped by cancel() and by the destructor: an outcome posted for an
    // older generation is dropped. Shared with the posted outcomes, which may
    // run after the prober is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
    std::atomic<echo::SocketKind> lastKind_{echo::SocketKind::None};
    std::unique_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace ulz
