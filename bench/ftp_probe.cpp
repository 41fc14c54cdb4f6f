// Downloads one file with LinuxFtpClient, the program's own FTP layer, and
// prints how long it took: the transfer half of ftp_bench.sh, compared there
// with the curl command on the same server.
//   ulz_ftp_probe HOST PORT REMOTE_NAME
// The file lands in ./testdown.tmp and is removed afterwards.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/linux_ftp_client.h"
#include "post_queue.h"

namespace {}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST PORT REMOTE_NAME\n", argv[0]);
        return 2;
    }
    ulz::PostQueue queue;
    ulz::LinuxFtpClient ftp(queue.post());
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
    queue.runUntil([&done] { return done; }, std::chrono::hours(24));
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
