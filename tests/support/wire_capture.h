// Echo round trips as the wire saw them. tcpdump, in the test's own network
// namespace, stamps each echo request as it leaves and each reply as it comes
// in: the points where the kernel stamps them for the program. A busy machine
// (a build beside the tests, a virtual machine's host) may hold one packet
// back for tens of milliseconds; the program and the wire then see the same
// late reply. The tests compare the program's figures with these, on the same
// requests, and keep the responder's nominal delay for what no load can
// change: no reply ever comes before it, and the fastest one is on time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace ulz::test {

class WireCapture {
public:
    WireCapture() {
        char folder[] = "/tmp/ulz-wire.XXXXXX";
        if (::mkdtemp(folder)) folder_ = folder;
    }
    WireCapture(const WireCapture&) = delete;
    WireCapture& operator=(const WireCapture&) = delete;
    ~WireCapture() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) {
            ::unlink(out().c_str());
            ::unlink(err().c_str());
            ::rmdir(folder_.c_str());
        }
    }

    // Starts capturing every echo request and reply on every interface of the
    // namespace; returns once tcpdump listens. Empty on success, else why not.
    std::string start() {
        if (folder_.empty()) return "no temporary folder for the capture";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&files, 2, err().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // --immediate-mode: each packet as it comes, not a buffer's worth at
        // a time. With the default snapshot length (256 KiB a packet), a busy
        // machine lost the request that followed the 45 fragments of a large
        // reply: only the headers are kept (-s), in a buffer of 8 MiB (-B).
        const char* argv[] = {"tcpdump",       "-i",   "any",  "-n",
                              "-tt",           "-U",   "-l",   "-s",
                              "128",           "-B",   "8192", "--immediate-mode",
                              "icmp or icmp6", nullptr};
        const int failed = ::posix_spawnp(&pid_, "tcpdump", &files, nullptr,
                                          const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&files);
        if (failed != 0) {
            pid_ = -1;
            return "tcpdump did not start (is it installed?)";
        }
        for (int i = 0; i < 100; ++i) {
            if (read(err()).find("listening on") != std::string::npos) return {};
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "tcpdump ended: " + read(err());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "tcpdump does not listen: " + read(err());
    }

    // Ends the capture. The round trips in ms, for each peer (as tcpdump
    // writes its address), in the order of their replies; a request without
    // a reply is left out.
    std::map<std::string, std::vector<double>> stop() {
        if (pid_ > 0) {
            // Time for the last packets to be written out.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::map<std::string, std::vector<double>> rtts;
        for (const auto& [peer, echoes] : parse()) {
            for (const Echo& e : echoes) rtts[peer].push_back(e.rttMs);
        }
        return rtts;
    }

    // The time now as tcpdump stamps packets: seconds since the epoch.
    static double now() {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // While the capture goes on: the round trips of the requests sent to
    // `peer` from `since` (as now() gives it) on, in the order they were
    // sent, once there are `count` of them or after 3 s (tcpdump, held back
    // on a busy machine, may write its lines late).
    std::vector<double> roundTripsSince(const std::string& peer, double since,
                                        std::size_t count) const {
        std::vector<double> rtts;
        for (int i = 0; i < 30 && rtts.size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::vector<Echo> echoes = parse()[peer];
            std::sort(echoes.begin(), echoes.end(),
                      [](const Echo& a, const Echo& b) { return a.sentAt < b.sentAt; });
            rtts.clear();
            for (const Echo& e : echoes) {
                if (e.sentAt >= since) rtts.push_back(e.rttMs);
            }
        }
        return rtts;
    }

    // What tcpdump wrote of its own (its interface, packets it dropped).
    std::string messages() const { return read(err()); }

private:
    struct Echo {
        double sentAt;  // seconds since the epoch
        double rttMs;
    };

    // Each peer's answered requests, in the order of their replies. A reply
    // larger than the link's MTU comes in fragments, and the receiver sees it
    // only once the last one is in: its round trip ends with the last
    // fragment that follows it from that peer (tcpdump writes them as
    // "ip-proto-1", without the echo's numbers).
    std::map<std::string, std::vector<Echo>> parse() const {
        static const std::regex echo(
            R"(^(\d+\.\d+) .*IP6? (\S+) > (\S+): ICMP6?,? echo (request|reply), id (\d+), seq (\d+))");
        static const std::regex fragment(R"(^(\d+\.\d+) .*IP (\S+) > (\S+): ip-proto-1\b)");
        using Key =
            std::tuple<std::string, std::string, std::string>;  // peer, identifier, sequence
        std::map<Key, double> sent;
        std::map<std::string, std::vector<Echo>> echoes;
        std::istringstream lines(read(out()));
        std::map<std::string, std::size_t> lastReply;  // peer -> index in echoes[peer]
        std::smatch m;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, m, fragment)) {
                if (const auto it = lastReply.find(m[2].str()); it != lastReply.end()) {
                    Echo& e = echoes[it->first][it->second];
                    e.rttMs = (std::strtod(m[1].str().c_str(), nullptr) - e.sentAt) * 1000.0;
                }
                continue;
            }
            if (!std::regex_search(line, m, echo)) continue;
            const double at = std::strtod(m[1].str().c_str(), nullptr);
            const bool request = m[4] == "request";
            std::string peer = request ? m[3].str() : m[2].str();
            if (!peer.empty() && peer.back() == ':') peer.pop_back();
            const Key key{peer, m[5].str(), m[6].str()};
            if (request) {
                // A request sent again under the same numbers is a new one.
                sent[key] = at;
                lastReply.erase(peer);
            } else if (auto it = sent.find(key); it != sent.end()) {
                // The first reply answers the request; a duplicate finds it gone.
                echoes[peer].push_back({it->second, (at - it->second) * 1000.0});
                lastReply[peer] = echoes[peer].size() - 1;
                sent.erase(it);
            } else {
                lastReply.erase(peer);
            }
        }
        return echoes;
    }

    std::string out() const { return folder_ + "/out"; }
    std::string err() const { return folder_ + "/err"; }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder_;
    pid_t pid_ = -1;
};

// The average of round trips, each cut to whole milliseconds as the program
// reports them.
inline double averageOfWholeMs(const std::vector<double>& rtts) {
    if (rtts.empty()) return 0;
    double sum = 0;
    for (double r : rtts) sum += static_cast<double>(static_cast<long long>(r));
    return sum / static_cast<double>(rtts.size());
}

}  // namespace ulz::test
