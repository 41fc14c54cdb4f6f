// The cost of the measurement records at their cap: memory held by 100000
// ping rows and 100000 analysis rows, and the time to make and write the
// CSV of them all, as "Exporter les mesures…" does.
//   ulz_export_probe [FOLDER]   (FOLDER: where the CSV goes, /tmp by default)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/records/measure_records.h"
#include "platform/posix_file_writer.h"

namespace {

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const long rssBefore = statusKb("VmRSS:");

    ulz::MeasureRecords records;
    // Twice the cap of each kind, so the oldest half has been replaced.
    const std::int64_t start = 1797091445000;
    for (std::int64_t i = 0; i < 2 * static_cast<std::int64_t>(ulz::kMaxRecordedRows); ++i) {
        records.addPing({start + i * 1000, 60}, "ping.example.net",
                        static_cast<std::uint32_t>(i % 7 == 0 ? 950 : 20 + i % 40));
        records.addTraffic({start + i * 100, 60}, static_cast<std::int32_t>(i % 6000),
                           static_cast<std::int32_t>(i % 1500), 10);
    }
    const long rssFilled = statusKb("VmRSS:");

    auto t = std::chrono::steady_clock::now();
    const std::string csv = records.csv();
    const double buildMs = msSince(t);

    const std::string path = folder + "/ulz_export_probe.csv";
    ulz::PosixFileWriter writer;
    t = std::chrono::steady_clock::now();
    const ulz::WriteFailure failure = writer.write(path, csv);
    const double writeMs = msSince(t);
    std::remove(path.c_str());

    std::printf("rows kept            %zu ping + %zu analysis (of %lld each)\n",
                records.ping().size(), records.traffic().size(),
                2 * static_cast<long long>(ulz::kMaxRecordedRows));
    std::printf("records held         %.1f MB (resident growth)\n",
                (rssFilled - rssBefore) / 1024.0);
    std::printf("CSV size             %.1f MB\n", csv.size() / 1048576.0);
    std::printf("CSV made in          %.0f ms\n", buildMs);
    std::printf("CSV written in       %.0f ms%s\n", writeMs,
                failure == ulz::WriteFailure::None ? "" : " (FAILED)");
    std::printf("peak resident        %.1f MB\n", statusKb("VmHWM:") / 1024.0);
    return failure == ulz::WriteFailure::None ? 0 : 1;
}
