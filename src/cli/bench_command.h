// `ulz bench ping` and `ulz bench debit`: the two benchmarks driven through
// the main window's handlers, their report printed line for line as the
// results window holds it, so that the verification window accepts it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/event_loop.h"
#include "cli/ping_command.h"
#include "core/app.h"

namespace ulz::cli {

// Runs every timer of the main window through `loop`, with the handler the
// window connects to it.
void watchMainFormTimers(EventLoop& loop, MainForm& form);

struct BenchOptions {
    enum class Kind { Ping, Debit } kind = Kind::Ping;
    // Throughput benchmark only: the interface (its name, as the list shows
    // it before the blank) and the plan's rates in bits per second, in place
    // of those perso.ini gives.
    std::string interface;
    std::string down, up;
    // The benchmark's record as one JSON document instead of the report.
    bool json = false;
};

struct BenchArguments {
    BenchOptions options;
    std::string error;  // French, for the usage message
};
BenchArguments parseBenchArguments(int argc, char* const argv[]);

// The warnings a benchmark gives (the download under the plan), kept to
// come on the terminal after its report.
class KeptWarnings final : public Notifier {
public:
    void notify(const std::string& title, const std::string& body) override {
        warnings.push_back(title + " : " + body);
    }
    std::vector<std::string> warnings;
};

// What the terminal shows while a benchmark runs, and what it counts.
struct BenchTerminal {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool progress = false;  // a progress line on `err`, when it is a terminal
    // Errors the program showed meanwhile (the window's error boxes).
    const int* errorsShown = nullptr;
    // The warnings given meanwhile, printed on `err` after the report.
    const KeptWarnings* warnings = nullptr;
};

// The exit status of a benchmark that ran to its report and gave a warning.
inline constexpr int kWarningStatus = 3;

// Runs the benchmark on `app`. Returns the exit status: 0 when it ran to its
// report, 1 when it could not start, was interrupted, a step failed (the
// report is still printed when there is one), or the ping benchmark's
// requests could not go out ten times in a row (it would wait for ever);
// 3 when it ran and gave a warning (see KeptWarnings), which comes on the
// terminal's `err` whatever the status.
int runBench(App& app, ObservedPinger& pinger, EventLoop& loop, const BenchOptions& options,
             const BenchTerminal& terminal);

}  // namespace ulz::cli
