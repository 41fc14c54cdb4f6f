// What the benchmark probes share: the whole program with its real platform
// layers in its real windows on Qt's offscreen platform, settings in a
// scratch folder, and the process's own cost.
#pragma once

#include <sys/resource.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/linux_services.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"

namespace ulz::bench {

// Build it after the QApplication. Messages go to stderr instead of boxes.
struct OffscreenProgram {
    // `prepare` writes what config.ini must hold before the windows read it.
    explicit OffscreenProgram(std::function<void(IniFile& config)> prepare = {})
        : prepare_(std::move(prepare)) {
        ui::setMessageHook([](ui::MessageKind, const QString& text) {
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        });
    }

private:
    std::function<void(IniFile&)> prepare_;

public:
    QTemporaryDir dir;
    LinuxServices platform{dir.path().toStdString() + "/", &ui::ProgramWindows::post};
    bool prepared = prepare_ ? (prepare_(platform.config), true) : false;
    ui::QtMessages messages;
    App app{platform.services(messages)};
    ui::ProgramWindows windows{app};
};

// User plus system CPU time of the process so far, in seconds.
// Settings of a throughput benchmark against one FTP server: four test
// files, the benchmark fetching the fourth, and one plan.
inline void writeThroughputSettings(IniFile& config, const std::string& server,
                                    const std::string& port, const char* plan, const char* downRate,
                                    const char* upRate, const char* fourthFile = "fic4M") {
    config.writeString("ftp", "0", "4");
    const char* files[] = {"fic1M", "fic1M", "fic2M", fourthFile};
    for (int i = 0; i < 4; ++i) config.writeString("ftp", std::to_string(i + 1), files[i]);
    for (const char* key : {"0", "1"}) config.writeString("ftpserv", key, server);
    for (const char* key : {"10", "11"}) config.writeString("ftpserv", key, port);
    config.writeString("forfait", "0", "1");
    config.writeString("forfait", "1", plan);
    config.writeString("vdown", "1", downRate);
    config.writeString("vup", "1", upRate);
}

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of the process, in kB.
inline long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

using Clock = std::chrono::steady_clock;

struct Periods {
    double mean = 0, shortest = 0, longest = 0;
    std::size_t count = 0;
};

// The intervals between successive time stamps, in milliseconds.
inline Periods periodsOf(const std::vector<Clock::time_point>& stamps) {
    Periods p;
    if (stamps.size() < 2) return p;
    std::vector<double> ms;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        ms.push_back(std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count());
    }
    p.count = ms.size();
    p.mean = std::chrono::duration<double, std::milli>(stamps.back() - stamps.front()).count() /
             static_cast<double>(ms.size());
    p.shortest = *std::min_element(ms.begin(), ms.end());
    p.longest = *std::max_element(ms.begin(), ms.end());
    return p;
}

}  // namespace ulz::bench
