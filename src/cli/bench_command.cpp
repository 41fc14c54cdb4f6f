/*
 * Runs the ping or throughput benchmark from a terminal instead of the window. parseBenchArguments
 * turns the subcommand's words into BenchOptions, and runBench consumes them. runBench starts the
 * run through the same button handlers the window uses, then hands the main form's timers to the
 * event loop. After each event it gathers ping replies and FTP server addresses, stops the loop
 * once the report window shows or the run cannot go on, and redraws the progress line. Finally it
 * prints the report's lines or a JSON record, and returns 0, 1, or kWarningStatus.
 */
#include "cli/bench_command.h"

#include <chrono>
#include <string_view>

#include "core/common/json.h"
#include "core/records/history_export.h"
#include "core/transfer/server_entry.h"

namespace ulz::cli {

namespace {

// Only ASCII digits pass: no sign, blank, point or exponent, so "2048000" passes while "-5" and
// "2e6" fail. Text that is empty or longer than 19 characters is refused.
bool wholeNumberText(std::string_view text) {
    if (text.empty() || text.size() > 19) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The list entry of the interface named `name`: its text is the name, or
// starts with the name and a blank.
std::optional<int> interfacePosition(const ComboBox& list, const std::string& name) {
    // The blank after the name keeps "eth0" from matching an entry for "eth01"; an exact match or
    // "eth0 (...)" matches, and the first match wins.
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const std::string& item = list.items[i];
        if (item == name || item.rfind(name + " ", 0) == 0) return static_cast<int>(i);
    }
    return std::nullopt;
}

void showProgress(std::FILE* err, const char* what, std::chrono::seconds elapsed,
                  std::optional<std::chrono::seconds> expected) {
    // An absent or zero expected duration shows only the elapsed seconds. The leading \r makes
    // each call overwrite the previous line.
    if (expected && expected->count() > 0) {
        constexpr int kWidth = 30;
        // With 20 s elapsed of 40 s expected, the bar gets 20 * 30 / 40 = 15 '=' and 15 blanks;
        // min stops it at 30 once elapsed passes expected.
        const auto done = std::min<long long>(kWidth, elapsed.count() * kWidth / expected->count());
        std::fprintf(err, "\r%s [%s%s] %lld s / %lld s ", what,
                     std::string(static_cast<std::size_t>(done), '=').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - done), ' ').c_str(),
                     static_cast<long long>(elapsed.count()),
                     static_cast<long long>(expected->count()));
    } else {
        std::fprintf(err, "\r%s %lld s ", what, static_cast<long long>(elapsed.count()));
    }
    std::fflush(err);
}

}  // namespace

// Each watched timer calls the form's own handler; the lambdas hold the form by reference, so it
// must outlive the loop's run.
void watchMainFormTimers(EventLoop& loop, MainForm& form) {
    loop.watch(form.PingCollect, [&form] { form.PingCollectTimer(); });
    loop.watch(form.tmGraph, [&form] { form.tmGraphTimer(); });
    loop.watch(form.tmTraffCollect, [&form] { form.tmTraffCollectTimer(); });
    loop.watch(form.tmTGraph, [&form] { form.tmTGraphTimer(); });
    loop.watch(form.tmStartBench, [&form] { form.tmStartBenchTimer(); });
    loop.watch(form.tmProbe, [&form] { form.tmProbeTimer(); });
}

// argv[0] is already the benchmark kind, not the program name; errors stop at the first bad word
// and leave the message in error.
BenchArguments parseBenchArguments(int argc, char* const argv[]) {
    BenchArguments a;
    if (argc < 1) {
        a.error = "bench attend ping ou debit";
        return a;
    }
    const std::string_view kind = argv[0];
    if (kind == "ping") {
        a.options.kind = BenchOptions::Kind::Ping;
    } else if (kind == "debit" || kind == "débit") {
        a.options.kind = BenchOptions::Kind::Debit;
    } else {
        a.error = "bench attend ping ou debit, pas " + std::string(kind);
        return a;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool debitOption = arg == "--interface" || arg == "--down" || arg == "--up";
        if (!debitOption) {
            a.error = "option inconnue : " + std::string(arg);
            return a;
        }
        // A ping benchmark takes no option at all, since the three known options only apply to the
        // throughput benchmark.
        if (a.options.kind != BenchOptions::Kind::Debit) {
            a.error = std::string(arg) + " ne sert qu'au benchmark de débit";
            return a;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            a.error = std::string(arg) + " attend une valeur";
            return a;
        }
        const std::string value = argv[++i];
        if (arg == "--interface") {
            a.options.interface = value;
        } else if (!wholeNumberText(value) || value.find_first_not_of('0') == std::string::npos) {
            a.error = std::string(arg) + " attend un débit en bits par seconde, entier et positif";
            return a;
        } else {
            (arg == "--down" ? a.options.down : a.options.up) = value;
        }
    }
    return a;
}

int runBench(App& app, ObservedPinger& pinger, EventLoop& loop, const BenchOptions& options,
             const BenchTerminal& terminal) {
    MainForm& form = app.Form1;
    const bool ping = options.kind == BenchOptions::Kind::Ping;
    std::optional<std::chrono::seconds> expected;

    if (ping) {
        // Ten replies a host, one a second.
        expected = std::chrono::seconds(10 * static_cast<long long>(form.host.items.size()));
        form.Button2Click();
    } else {
        if (!options.interface.empty()) {
            const std::optional<int> position = interfacePosition(form.cbIf, options.interface);
            if (!position) {
                std::string there;
                for (const std::string& item : form.cbIf.items) {
                    // Only the part before the first blank is listed, so "eth0 (...)" shows as
                    // "eth0".
                    there += (there.empty() ? "" : ", ") + item.substr(0, item.find(' '));
                }
                std::fprintf(terminal.err, "ulz : pas d'interface %s ; celles de la machine : %s\n",
                             options.interface.c_str(), there.c_str());
                return 1;
            }
            form.cbIf.select(*position);
            form.cbIfChange();
        }
        if (!options.down.empty()) app.Opts.down.text = options.down;
        if (!options.up.empty()) app.Opts.up.text = options.up;
        form.Button6Click();
        // A refused start leaves the button on its start caption; a running benchmark has changed
        // it.
        if (form.Button6.caption == kBenchStartCaption) {
            // Refused (no interface to measure), with the reason shown.
            std::fprintf(terminal.err, "ulz : choisissez-en une avec --interface NOM\n");
            return 1;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    std::chrono::seconds shown{-1};
    const char* what = ping ? "Benchmark ping" : "Benchmark débit";
    watchMainFormTimers(loop, form);
    // The servers' addresses, seen while their transfers are connected, and
    // each echo reply of the ping benchmark (null: time-out), for --json.
    std::vector<ReachedAddress> servers;
    std::string replies;
    long repliesSeen = 0;
    bool gaveUp = false;
    loop.afterEvent([&] {
        // outcomes only grows, so comparing it with repliesSeen records the latest outcome once. A
        // time at or above Pinger::kTimeoutMs is written as JSON null.
        if (ping && pinger.outcomes > repliesSeen) {
            repliesSeen = pinger.outcomes;
            if (pinger.last) {
                const bool answered = *pinger.last < Pinger::kTimeoutMs;
                replies += std::string(replies.empty() ? "" : ", ") +
                           "{\"host\": " + jsonString(pinger.lastHost) + ", \"rtt_ms\": " +
                           (answered ? jsonNumber(std::int64_t{*pinger.last}) : "null") + "}";
            }
        }
        // While an FTP transfer is connected, its host, stripped of credentials, is noted with the
        // address actually reached.
        if (!ping && !app.services.ftp.peerAddress().empty()) {
            noteReached(servers, entryWithoutCredentials(app.services.ftp.host()),
                        app.services.ftp.peerAddress());
        }
        // The report window appearing means the benchmark finished; the exit code 0 is then the
        // loop's result.
        if (app.Result.window.visible) loop.quit(0);
        // The button back on its start caption while no report is shown means the benchmark ended
        // on its own without a result.
        if (ping && form.Button2.caption == kStartBenchCaption && !app.Result.window.visible) {
            // The benchmark gave up by itself (the system refuses its
            // requests), as in the window, and said why.
            gaveUp = true;
            loop.quit(1);
        } else if (ping && pinger.unsentRun >= 10) {
            // A host whose name does not resolve holds the window's run until
            // its user stops it; a terminal has no one to wait for.
            std::fprintf(terminal.err,
                         "%sulz : aucune requête n'a pu partir vers %s (nom introuvable ?)\n",
                         terminal.progress ? "\r\033[K" : "", form.host.text.c_str());
            loop.quit(1);
        }
        if (!terminal.progress) return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started);
        if (elapsed != shown) {
            shown = elapsed;
            showProgress(terminal.err, what, elapsed, expected);
        }
    });
    int code = loop.run();
    // Clears the progress line so later output starts on a blank line.
    if (terminal.progress) std::fputs("\r\033[K", terminal.err);

    if (gaveUp) return 1;
    // The loop ended without a report, for instance through an interruption; stopping through the
    // buttons leaves the form as a user's stop would.
    if (!app.Result.window.visible) {
        // Interrupted: the benchmark stops as its button would stop it.
        if (ping && form.Button2.caption != kStartBenchCaption) form.Button2Click();
        if (!ping && form.Button6.caption != kBenchStartCaption) form.Button6Click();
        std::fprintf(terminal.err, "ulz : benchmark interrompu avant son rapport\n");
        return 1;
    }
    // Without a history record the JSON output falls back to the report's text lines.
    if (options.json && form.benchHistory.last) {
        std::vector<ReachedAddress> reached = servers;
        reached.insert(reached.end(), pinger.reached.begin(), pinger.reached.end());
        std::string j = benchJson(*form.benchHistory.last, reached);
        if (ping) {
            // The replies array is spliced into benchJson's object just before its final brace.
            j.pop_back();  // the closing brace
            j += ", \"replies\": [" + replies + "]}";
        }
        std::fprintf(terminal.out, "%s\n", j.c_str());
    } else {
        for (const std::string& line : app.Result.Memo.lines) {
            std::fprintf(terminal.out, "%s\n", line.c_str());
        }
    }
    std::fflush(terminal.out);
    // A history that could not keep the record said so on stderr; the status
    // is the measurement's.
    const int historyErrors = form.benchHistory.errorShown ? 1 : 0;
    // One error shown by the history is tolerated. If errorsShown is 1 and the history showed its
    // error, 1 > 1 is false and the status stays 0; a second error makes it 1.
    if (code == 0 && terminal.errorsShown && *terminal.errorsShown > historyErrors) code = 1;
    if (terminal.warnings && !terminal.warnings->warnings.empty()) {
        for (const std::string& w : terminal.warnings->warnings) {
            std::fprintf(terminal.err, "ulz : %s\n", w.c_str());
        }
        // A failed measurement says so first; its warning still comes.
        if (code == 0) code = kWarningStatus;
    }
    return code;
}

}  // namespace ulz::cli
