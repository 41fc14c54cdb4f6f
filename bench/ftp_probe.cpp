// Downloads or uploads one file with LinuxFtpClient, the program's own FTP
// layer, and prints how long it took: the transfer half of ftp_bench.sh,
// compared there with the curl command on the same server.
//   ulz_ftp_probe HOST PORT REMOTE_NAME [--upload BYTES [--watch PATH]]
// HOST may be a server entry's URL (http://, https://), PORT then unused;
// ULZ_CA_BUNDLE names the CA bundle of an https one.
// A download lands in ./testdown.tmp; an upload sends BYTES from there. The
// file is removed afterwards. With --watch, the counter the collector reads
// (bytesReceived or bytesSent) is printed every 10 ms beside the size of PATH
// (the server's copy of an upload) as "trace MS COUNTER PATH_BYTES".
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux_ftp_client.h"
#include "post_queue.h"

int main(int argc, char* argv[]) {
    long long uploadBytes = -1;
    const char* watch = nullptr;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--upload") == 0) uploadBytes = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--watch") == 0) watch = argv[i + 1];
    }
    if (argc < 4 || argc % 2 != 0 || (argc > 4 && uploadBytes < 0)) {
        std::fprintf(stderr, "usage: %s HOST PORT REMOTE_NAME [--upload BYTES [--watch PATH]]\n",
                     argv[0]);
        return 2;
    }
    const bool upload = uploadBytes >= 0;
    if (upload) {
        std::ofstream file("testdown.tmp", std::ios::binary | std::ios::trunc);
        const std::string record = std::string(46, 'A') + "\r\n" + std::string(2, '\0');
        for (long long i = 0; i < uploadBytes / 50; ++i) file << record;
    }
    ulz::PostQueue queue;
    ulz::LinuxFtpClient ftp(queue.post());
    ftp.setHost(argv[1]);
    ftp.setPort(std::atoi(argv[2]));
    if (const char* ca = std::getenv("ULZ_CA_BUNDLE")) ftp.setCaBundle(ca);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    Clock::time_point dataStart = start;
    bool done = false;
    std::string error;
    ulz::FtpEvents events{[&] { dataStart = Clock::now(); }, [&] { done = true; },
                          [&](const std::string& message) {
                              error = message;
                              done = true;
                          }};
    if (upload) {
        ftp.upload("testdown.tmp", argv[3], std::move(events));
    } else {
        ftp.download(argv[3], "testdown.tmp", std::move(events));
    }
    auto counter = [&] { return upload ? ftp.bytesSent() : ftp.bytesReceived(); };
    if (watch) {
        while (!done) {
            queue.runUntil([&done] { return done; }, std::chrono::milliseconds(10));
            struct stat st;
            const long long there = ::stat(watch, &st) == 0 ? st.st_size : -1;
            std::printf("trace %.0f %d %lld\n",
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                        counter(), there);
        }
    } else {
        queue.runUntil([&done] { return done; }, std::chrono::hours(24));
    }
    const auto end = Clock::now();
    ::unlink("testdown.tmp");
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    const auto bytes = static_cast<std::uint32_t>(counter());
    std::printf("bytes %u seconds %.3f data_seconds %.3f rate_MBps %.1f\n", bytes, seconds,
                std::chrono::duration<double>(end - dataStart).count(), bytes / seconds / 1e6);
    return 0;
}
