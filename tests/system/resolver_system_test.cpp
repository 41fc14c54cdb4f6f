// The pinger, the prober and the FTP client while the name resolver hangs. The binary
// makes its own network and mount namespaces before anything else runs: only
// the loopback interface, a name server on 127.0.0.1:53 that is a socket of
// this test which never answers, and its own hosts file where "near.test" is
// 127.0.0.1. Everything goes with the process; the files it mounts are gone
// before the tests start. Exits 77 (skipped) without root or namespaces.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "loopback_port.h"
#include "platform/linux_ftp_client.h"
#include "platform/linux_pinger.h"
#include "platform/linux_prober.h"
#include "platform/name_resolution.h"
#include "post_queue.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kHangingHost = "hang.test";
constexpr const char* kNearHost = "near.test";

// The name server that never answers.
int stubSocket = -1;

// Empties the stub's queue; true if a query was in it.
bool drainQueries() {
    // The datagrams are only counted, never parsed, so it does not matter if one is cut at the
    // buffer's 1500 bytes.
    bool any = false;
    char buffer[1500];
    while (::recv(stubSocket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) any = true;
    return any;
}

// Waits until the resolver asks the stub: from then on the look-up hangs.
bool waitForQuery(Clock::duration timeout = 3s) {
    // Polls every 5 ms and gives up after 3 s by default, for example when the name was answered
    // from the hosts file and no query reached the stub.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (drainQueries()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Only the failure handler is set; every other member of FtpEvents keeps its default.
FtpEvents onFailure(std::function<void(const std::string&)> failure) {
    FtpEvents events;
    events.failure = std::move(failure);
    return events;
}

class HangingResolver : public ::testing::Test {
protected:
    void SetUp() override {
        // A look-up from an earlier test may still be running, and its queries would make
        // waitForQuery return at once.
        drainQueries();
        // The pid in the name keeps two runs of this binary from sharing a folder.
        folder = fs::temp_directory_path() / ("ulz-resolver-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static Clock::duration timed(const std::function<void()>& f) {
        const auto start = Clock::now();
        f();
        return Clock::now() - start;
    }

    fs::path folder;
    PostQueue queue;
};

TEST_F(HangingResolver, TheStubHangsTheResolver) {
    auto lookup = NameResolution::start(kHangingHost, SOCK_STREAM);
    ASSERT_TRUE(lookup);
    ASSERT_TRUE(waitForQuery());
    // The look-up must still be pending after 1.5 s, or the other tests' timings would prove
    // nothing.
    EXPECT_FALSE(lookup->waitFor(1500ms)) << "the name server stub was expected to hang";
    auto near = NameResolution::start(kNearHost, SOCK_STREAM);
    ASSERT_TRUE(near);
    // nsswitch.conf puts files before dns, so near.test is answered from the hosts file while the
    // other look-up still hangs.
    EXPECT_TRUE(near->waitFor(1s));
    EXPECT_FALSE(near->addresses().empty());
}

TEST_F(HangingResolver, PingerGoesWithinASecond) {
    auto pinger = std::make_unique<LinuxPinger>(queue.post());
    pinger->setAddress(kHangingHost);
    pinger->ping([](const PingOutcome&) { ADD_FAILURE() << "outcome after the pinger went"; });
    ASSERT_TRUE(waitForQuery());
    // Destruction must end in under 1 s although the look-up may wait 30 s; runAll then runs
    // anything already posted, and the callback fails the test if an outcome arrives.
    EXPECT_LT(timed([&] { pinger.reset(); }), 1s);
    queue.runAll();
}

TEST_F(HangingResolver, PingerNewHostIsNotHeldBehind) {
    LinuxPinger pinger(queue.post());
    std::optional<PingOutcome> hanging, near;
    pinger.setAddress(kHangingHost);
    pinger.ping([&](const PingOutcome& o) { hanging = o; });
    ASSERT_TRUE(waitForQuery());
    const auto start = Clock::now();
    pinger.setAddress(kNearHost);
    pinger.ping([&](const PingOutcome& o) { near = o; });
    // runUntil runs posted work until both outcomes have arrived, or gives up after 3 s.
    ASSERT_TRUE(queue.runUntil([&] { return hanging && near; }, 3s));
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(hanging->rtt) << "a host that does not resolve sends no request";
    EXPECT_TRUE(hanging->error.empty());
    ASSERT_TRUE(near->rtt) << near->error;
    EXPECT_LT(*near->rtt, Pinger::kTimeoutMs);
}

TEST_F(HangingResolver, ProberGoesWithinASecond) {
    auto prober = std::make_unique<LinuxProber>(queue.post());
    prober->setTarget(kHangingHost, AddressFamily::Auto, 32);
    prober->probe([](const ProbeOutcome&) { ADD_FAILURE() << "outcome after the prober went"; });
    ASSERT_TRUE(waitForQuery());
    EXPECT_LT(timed([&] { prober.reset(); }), 1s);
    queue.runAll();
}

// The owner never waits for the look-up; a probe that waits for it as long
// as a probe may take says why, and the next target is probed meanwhile.
TEST_F(HangingResolver, ProberSaysWhyAfterTwoSecondsAndServesTheNextTarget) {
    LinuxProber prober(queue.post());
    std::optional<ProbeOutcome> hanging, near;
    const auto start = Clock::now();
    // setTarget and probe must return within 100 ms, so the caller never waits on the look-up.
    EXPECT_LT(timed([&] {
                  prober.setTarget(kHangingHost, AddressFamily::Auto, 32);
                  prober.probe([&](const ProbeOutcome& o) { hanging = o; });
              }),
              100ms);
    ASSERT_TRUE(waitForQuery());
    prober.setTarget(kNearHost, AddressFamily::Auto, 32);
    prober.probe([&](const ProbeOutcome& o) { near = o; });
    // The near target must be answered within 1 s while the hanging probe has not yet reported.
    ASSERT_TRUE(queue.runUntil([&] { return near.has_value(); }, 1s));
    EXPECT_TRUE(near->rttMs) << near->error;
    EXPECT_FALSE(hanging);
    ASSERT_TRUE(queue.runUntil([&] { return hanging.has_value(); }, 3s));
    // The hanging probe reports no earlier than 2 s after start, which is how long a probe may
    // wait.
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_FALSE(hanging->rttMs);
    EXPECT_EQ(hanging->error,
              "Impossible d'envoyer un ping à hang.test : pas de réponse du serveur de noms.");
}

TEST_F(HangingResolver, FtpClientGoesWithinASecond) {
    auto client = std::make_unique<LinuxFtpClient>(queue.post());
    client->setHost(kHangingHost);
    client->setPort(closedLoopbackPort());
    client->download("file", (folder / "down.tmp").string(), onFailure([](const std::string& m) {
                         ADD_FAILURE() << "event after the client went: " << m;
                     }));
    ASSERT_TRUE(waitForQuery());
    EXPECT_LT(timed([&] { client.reset(); }), 1s);
    queue.runAll();
}

TEST_F(HangingResolver, FtpNextTransferIsNotHeldBehind) {
    LinuxFtpClient client(queue.post());
    client.setHost(kHangingHost);
    client.setPort(closedLoopbackPort());
    client.download("file", (folder / "first.tmp").string(), onFailure([](const std::string& m) {
                        ADD_FAILURE() << "event of a stopped transfer: " << m;
                    }));
    ASSERT_TRUE(waitForQuery());
    const auto start = Clock::now();
    // disconnect drops the first transfer, whose failure handler must never run.
    client.disconnect();
    std::optional<std::string> failure;
    const int port = closedLoopbackPort();
    client.setHost(kNearHost);
    client.setPort(port);
    client.download("file", (folder / "second.tmp").string(),
                    onFailure([&](const std::string& m) { failure = m; }));
    ASSERT_TRUE(queue.runUntil([&] { return failure.has_value(); }, 3s));
    EXPECT_LT(Clock::now() - start, 1s);
    // Refused by the port where nothing listens, not a look-up that failed.
    EXPECT_NE(failure->find(kNearHost), std::string::npos) << *failure;
    EXPECT_NE(failure->find(std::to_string(port)), std::string::npos) << *failure;
}

TEST_F(HangingResolver, FtpLookUpCountsInTheConnectionTimeOut) {
    FtpTimeouts timeouts;
    // The 500 ms limit covers the look-up too, so the failure must come well before the resolver's
    // 30 s time-out, and within 1500 ms.
    timeouts.connectAndLogin = 500ms;
    LinuxFtpClient client(queue.post(), timeouts);
    client.setHost(kHangingHost);
    client.setPort(closedLoopbackPort());
    std::optional<std::string> failure;
    const auto start = Clock::now();
    client.download("file", (folder / "down.tmp").string(),
                    onFailure([&](const std::string& m) { failure = m; }));
    ASSERT_TRUE(queue.runUntil([&] { return failure.has_value(); }, 3s));
    EXPECT_LT(Clock::now() - start, 1500ms);
    EXPECT_NE(failure->find(kHangingHost), std::string::npos) << *failure;
}

// --- the namespaces

bool writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Returns the stream's state after the flush, which is false if the file could not be opened
    // or written.
    return bool(out.flush());
}

bool bindOver(const fs::path& source, const char* target) {
    // The mount is a bind over an existing file in the private mount namespace, so only this
    // process sees the replacement.
    if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0) return true;
    std::fprintf(stderr, "cannot mount over %s: %s\n", target, std::strerror(errno));
    return false;
}

bool loopbackUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that only UP and RUNNING are added; if the read fails,
    // the short-circuit skips the write.
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
    ::close(s);
    return ok;
}

int skip(const char* why) {
    std::fprintf(stderr, "SKIP: %s (%s)\n", why, std::strerror(errno));
    return 77;
}

// Before any thread: a namespace made later would hold the calling thread only.
int enterNamespaces() {
    if (::geteuid() != 0) return skip("needs root for its namespaces");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return skip("cannot make namespaces");
    // Making every mount below / private, recursively, keeps the bind mounts from propagating out
    // of this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return skip("cannot make the mounts private");
    }
    if (!loopbackUp()) return skip("cannot bring the loopback interface up");
    // Port 53 is a privileged port and needs root. The stub's datagrams queue up unread until
    // drainQueries empties them.
    stubSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (stubSocket < 0 ||
        ::bind(stubSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return skip("cannot open the name server stub");
    }
    char pattern[] = "/tmp/ulz-resolver-XXXXXX";
    // mkdtemp replaces the XXXXXX in the pattern itself, so files names the folder it made.
    if (!::mkdtemp(pattern)) return skip("cannot make a temporary folder");
    const fs::path files(pattern);
    // The look-ups last far longer than the tests (attempts:1, 30 s).
    const bool ok =
        writeFile(files / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n") &&
        writeFile(files / "hosts",
                  std::string("127.0.0.1 localhost\n127.0.0.1 ") + kNearHost + "\n") &&
        writeFile(files / "nsswitch.conf", "hosts: files dns\n") &&
        bindOver(files / "resolv.conf", "/etc/resolv.conf") &&
        bindOver(files / "hosts", "/etc/hosts") &&
        bindOver(files / "nsswitch.conf", "/etc/nsswitch.conf");
    // The bind-mounted files stay reachable through their mounts after their folder is removed, so
    // nothing is left on disk.
    std::error_code ignored;
    fs::remove_all(files, ignored);
    return ok ? 0 : skip("cannot put the test's resolver files in place");
}

}  // namespace
}  // namespace ulz

int main(int argc, char** argv) {
    // A nonzero status, 77 when a step cannot be done, ends the binary before any test is
    // registered or run.
    if (const int status = ulz::enterNamespaces(); status != 0) return status;
    ::testing::InitGoogleTest(&argc, argv);
    // Hanging look-ups may still run: their threads end with the process.
    return RUN_ALL_TESTS();
}
