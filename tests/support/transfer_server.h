// What the transfer client's tests share: a test server run as a child
// process, what a transfer reported, and files of known bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/transfer/ftp_client.h"
#include "file_tree.h"

namespace ulz::test {

using namespace std::chrono_literals;

inline constexpr const char* kPython = "/usr/bin/python3";

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// Runs a program and waits for it; its exit status, or -1.
inline int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

inline bool ipv6LoopbackUsable() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The test server as a child process. It dies with the test process, and
// stop() ends it whatever state it is in.
class ServerProcess {
public:
    // `script`: a test server run with /usr/bin/python3, that takes --dir,
    // --port, --address, --ready-file and --events-file.
    explicit ServerProcess(std::string script) : script_(std::move(script)) {}
    ~ServerProcess() { stop(); }

    // Empty on success, else why the server did not come up.
    std::string start(const std::filesystem::path& folder, const std::filesystem::path& scratch,
                      const std::vector<std::string>& options, const std::string& address) {
        stop();
        const std::filesystem::path ready = scratch / "ready";
        events_ = scratch / "events";
        std::filesystem::remove(ready);
        std::filesystem::remove(events_);
        std::vector<std::string> args = {kPython,        script_, "--dir",         folder,
                                         "--port",       "0",     "--address",     address,
                                         "--ready-file", ready,   "--events-file", events_};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Never outlive the tests, even when they crash.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ < 0) return "fork failed";
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(ready)) {
                port_ = std::stoi(slurp(ready));
                return {};
            }
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "the server exited at start";
            }
            std::this_thread::sleep_for(20ms);
        }
        stop();
        return "the server did not come up within 10 s";
    }

    int port() const { return port_; }
    void pause() { ::kill(pid_, SIGSTOP); }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    void stop() { endChild(pid_); }

    // Control connections the server has seen open and close.
    int count(const std::string& event) const {
        std::ifstream in(events_);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == event;
        return n;
    }

private:
    std::string script_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::filesystem::path events_;
};

// What a transfer reported, in order: "start", "success", "failure: <text>".
struct Recorder {
    std::vector<std::string> log;

    FtpEvents events() {
        return FtpEvents{
            .transactionStart = [this] { log.push_back("start"); },
            .success = [this] { log.push_back("success"); },
            .failure = [this](const std::string& text) { log.push_back("failure: " + text); },
        };
    }
    bool ended() const {
        return !log.empty() && (log.back() == "success" || log.back().starts_with("failure"));
    }
    std::string failure() const {
        return ended() && log.back() != "success" ? log.back().substr(9) : std::string();
    }
};

}  // namespace ulz::test
