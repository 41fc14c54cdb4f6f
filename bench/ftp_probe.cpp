// Downloads one file with LinuxFtpClient, the program's own FTP layer, and
// prints how long it took: the transfer half of ftp_bench.sh, compared there
// with the curl command on the same server.
//   ulz_ftp_probe HOST PORT REMOTE_NAME
// The file lands in ./testdown.tmp and is removed afterwards.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/linux_ftp_client.h"

namespace {

// The owner thread's event queue: the client posts to it from its worker.
class Queue {
public:
    void post(std::function<void()> f) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
        }
        ready_.notify_all();
    }
    void runUntil(const bool& done) {
        while (!done) {
            std::function<void()> f;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                f = std::move(queue_.front());
                queue_.pop_front();
            }
            f();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST PORT REMOTE_NAME\n", argv[0]);
        return 2;
    }
    Queue queue;
    ulz::LinuxFtpClient ftp([&queue](std::function<void()> f) { queue.post(std::move(f)); });
    ftp.setHost(argv[1]);
    ftp.setPort(std::atoi(argv[2]));

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point dataStart = start;
    bool done = false;
    std::string error;
    ftp.download(argv[3], "testdown.tmp",
                 {[&] { dataStart = Clock::now(); }, [&] { done = true; },
                  [&](const std::string& message) {
                      error = message;
                      done = true;
                  }});
    queue.runUntil(done);
    const auto end = Clock::now();
    ::unlink("testdown.tmp");
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    const auto bytes = static_cast<std::uint32_t>(ftp.bytesReceived());
    std::printf("bytes %u seconds %.3f data_seconds %.3f rate_MBps %.1f\n", bytes, seconds,
                std::chrono::duration<double>(end - dataStart).count(), bytes / seconds / 1e6);
    return 0;
}
