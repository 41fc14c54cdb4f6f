/*
 * Parses the options of `ulz monitor` and `ulz history` and runs them. On the first call and on
 * each tick of a Timer watched by the EventLoop, the monitor builds a Round if none is running.
 * The Round sends each host's probes one reply after another, gathers the answered round trips
 * into one MonitorRecord per host, and its completion prints, stores and folds the records. The
 * Round is then dropped on a later event. The history command opens the SQLite file only when it
 * already exists, and streams bench records, then monitor records, through a HistoryWriter into
 * `out`.
 */
#include "cli/history_commands.h"

#include <sys/stat.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <string_view>

#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/records/history_export.h"

namespace ulz::cli {

namespace {

constexpr std::int64_t kDayMs = 24 * 3600 * 1000LL;
// Monitor records older than this, 2 592 000 000 ms, are passed to foldBefore.
constexpr std::int64_t kFoldAfterMs = 30 * kDayMs;

// A whole number from `low` to `high`, or -1.
long wholeNumber(std::string_view text, long low, long high) {
    long value = 0;
    // from_chars takes no leading blank or '+', and the whole text must be used: "5s" or "" give
    // -1, as does a value out of range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return -1;
    return value;
}

// A local date, or date and time, to milliseconds since the epoch.
std::optional<std::int64_t> localTime(std::string_view text) {
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char sep = 0;
    const std::string s(text);
    int consumed = 0;
    // %n records how many characters the date took, so the rest can be checked; "2026-12-01" takes
    // 10 and ends here.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3)
        return std::nullopt;
    if (static_cast<std::size_t>(consumed) != s.size()) {
        int more = 0;
        // After the date there must be exactly one ' ' or 'T', then HH:MM with nothing after:
        // "2026-12-01 18:30:00" leaves 3 characters unread and is refused.
        if (std::sscanf(s.c_str() + consumed, "%c%2d:%2d%n", &sep, &hour, &minute, &more) != 3 ||
            (sep != ' ' && sep != 'T') || static_cast<std::size_t>(consumed + more) != s.size()) {
            return std::nullopt;
        }
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || year < 1970) {
        return std::nullopt;
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime decide whether summer time applies to that local date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime normalises impossible dates, so a changed day rejects them: 2026-02-30 comes back as
    // 2 March, tm_mday 2, and is refused.
    if (t == static_cast<std::time_t>(-1) || tm.tm_mday != day) return std::nullopt;
    return static_cast<std::int64_t>(t) * 1000;
}

// One round of the monitor: the probes of each host, one after the other.
class Round {
public:
    // Keeps references to the pinger and the host list, which must outlive the round.
    Round(Pinger& pinger, const std::vector<std::string>& hosts, int probes, WallTime start)
        : pinger_(pinger), hosts_(hosts), probes_(probes), start_(start) {}

    // Sends the next probe; `done` runs once every host had its probes.
    void next(const std::function<void()>& done) {
        if (host_ >= hosts_.size()) {
            done();
            return;
        }
        // The address changes only before a host's first probe.
        if (sent_ == 0) pinger_.setAddress(hosts_[host_]);
        ++sent_;
        // Each reply sends the next probe, so probes never overlap; `done` is copied into each
        // callback because the Round does not keep it.
        pinger_.ping([this, done](const PingOutcome& outcome) {
            if (!outcome.error.empty()) {
                // The machine would not send it (no ICMP permission): no loss
                // of the line, and the round cannot measure anything.
                refused = outcome.error;
                done();
                return;
            }
            // An unanswered probe adds no round trip but still counts in sent_.
            if (const std::optional<double> ms = answeredRoundTripMs(outcome)) {
                rtts_.push_back(static_cast<float>(*ms));
            }
            // With probes_ 20 and 17 answers, the 20th reply makes a record with 20 probes and 17
            // round trips, and the next host starts from an empty list.
            if (sent_ == probes_) {
                records.push_back(
                    monitorRecord(start_, hosts_[host_], 0, probes_, std::move(rtts_)));
                rtts_.clear();
                sent_ = 0;
                ++host_;
            }
            next(done);
        });
    }

    std::vector<MonitorRecord> records;
    // Why the system refused a probe, which ended the round early.
    std::string refused;

private:
    Pinger& pinger_;
    const std::vector<std::string>& hosts_;
    int probes_;
    WallTime start_;
    std::size_t host_ = 0;
    int sent_ = 0;
    std::vector<float> rtts_;
};

}  // namespace

MonitorArguments parseMonitorArguments(int argc, char* const argv[]) {
    MonitorArguments a;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // argv holds only what follows the command word; a later option replaces an earlier one.
        if (arg != "--interval" && arg != "--probes") {
            a.error = "option inconnue : " + std::string(arg);
            return a;
        }
        const bool interval = arg == "--interval";
        // A missing value, or one outside 1..86400 seconds or 1..1000 probes, gives -1, as
        // "--interval 0" does.
        const long value = i + 1 < argc ? wholeNumber(argv[++i], 1, interval ? 86400 : 1000) : -1;
        if (value < 0) {
            a.error = interval ? "--interval attend des secondes, de 1 à 86400"
                               : "--probes attend un nombre de sondes, de 1 à 1000";
            return a;
        }
        (interval ? a.options.intervalSeconds : a.options.probes) = static_cast<int>(value);
    }
    return a;
}

int runMonitor(Pinger& pinger, WallClock& clock, HistoryOnDemand& history,
               const std::vector<std::string>& hosts, EventLoop& loop,
               const MonitorOptions& options, std::FILE* out, std::FILE* err) {
    // The monitor starts only with a history open for writing; otherwise it ends with 1 before any
    // probe.
    SqliteHistory& db = history.open();
    if (db.mode() != SqliteHistory::Mode::ReadWrite) {
        std::fprintf(err, "ulz : %s\n", db.message().c_str());
        return 1;
    }
    pinger.setSize(32);
    // intervalSeconds times 1000, so 300 s gives 300000; the period starts at watch below, just
    // before the first round.
    Timer every(options.intervalSeconds * 1000);
    every.enabled = true;
    std::unique_ptr<Round> round;
    bool errorSaid = false;

    const auto startRound = [&] {
        // A round that lasts longer than the interval lets the ticks pass.
        if (round) return;
        round = std::make_unique<Round>(pinger, hosts, options.probes, clock.now());
        // done runs inside the Round's own next() and ping callback, so the reset at its end is
        // posted rather than done there: freeing the Round at that point would free what is still
        // running. A tick that comes before that event still finds a round and is skipped.
        round->next([&] {
            if (!round->refused.empty()) {
                // Nothing of this round is the line's; the monitor ends.
                std::fprintf(err, "ulz : %s\n", round->refused.c_str());
                loop.quit(1);
                return;
            }
            // The span is the interval, however long the round took.
            for (MonitorRecord& r : round->records) r.spanSeconds = options.intervalSeconds;
            for (const MonitorRecord& r : round->records) {
                std::fprintf(out, "%s", historyText({{}, {r}}).c_str());
            }
            std::fflush(out);
            // A failed insert or a failed fold both count as not written.
            const bool written = db.add(round->records) &&
                                 db.foldBefore(clock.now().unixMs - kFoldAfterMs).has_value();
            if (!written && !errorSaid) {
                // The measuring goes on; what could not be kept is said once.
                errorSaid = true;
                std::fprintf(err, "ulz : %s\n", db.lastError().c_str());
            } else if (written) {
                errorSaid = false;
            }
            // Ends the round after this reply's event, not inside it.
            loop.post([&round] { round.reset(); });
        });
    };
    loop.watch(every, startRound);
    // The first round starts at once, without waiting an interval.
    startRound();
    const int code = loop.run();
    // The signal codes 130 and 143 become 0; 1 stays, from a refusal or from an exception that
    // escaped an event.
    return code == 1 ? 1 : 0;
}

HistoryArguments parseHistoryArguments(int argc, char* const argv[]) {
    HistoryArguments a;
    bool formatGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--csv" || arg == "--json") {
            if (formatGiven) {
                a.error = "--csv ou --json, pas les deux";
                return a;
            }
            formatGiven = true;
            a.options.format =
                arg == "--csv" ? HistoryOptions::Format::Csv : HistoryOptions::Format::Json;
        } else if (arg == "--since" || arg == "--kind") {
            if (i + 1 >= argc) {
                a.error = std::string(arg) + " attend une valeur";
                return a;
            }
            const std::string_view value = argv[++i];
            if (arg == "--since") {
                a.options.sinceUnixMs = localTime(value);
                if (!a.options.sinceUnixMs) {
                    a.error = "--since attend une date, 2026-12-01 ou 2026-12-01 18:30";
                    return a;
                }
            } else if (value == "ping") {
                a.options.kind = HistoryOptions::Kind::Ping;
            } else if (value == "debit" || value == "débit") {
                a.options.kind = HistoryOptions::Kind::Debit;
            } else if (value == "monitor") {
                a.options.kind = HistoryOptions::Kind::Monitor;
            } else {
                a.error = "--kind attend ping, debit ou monitor";
                return a;
            }
        } else {
            a.error = "option inconnue : " + std::string(arg);
            return a;
        }
    }
    return a;
}

int runHistory(const std::string& path, const HistoryOptions& options, std::FILE* out,
               std::FILE* err) {
    using Format = HistoryOptions::Format;
    const HistoryWriter::Format format = options.format == Format::Csv ? HistoryWriter::Format::Csv
                                         : options.format == Format::Json
                                             ? HistoryWriter::Format::Json
                                             : HistoryWriter::Format::Text;
    // Each record goes out as it is read: a history of years is printed in the
    // memory of one record.
    HistoryWriter writer(format, [out](const std::string& piece) {
        std::fwrite(piece.data(), 1, piece.size(), out);
    });
    struct stat st {};
    // No history yet: nothing to print, and no file made for it.
    if (::stat(path.c_str(), &st) == 0) {
        SqliteHistory db(path);
        // Closed is the one mode that stops the command here.
        if (db.mode() == SqliteHistory::Mode::Closed) {
            std::fprintf(err, "ulz : %s\n", db.message().c_str());
            return 1;
        }
        // A history of a newer program, or one that cannot be written, is
        // still printed; the note says why it was only read.
        if (!db.message().empty()) std::fprintf(err, "ulz : %s\n", db.message().c_str());
        using Kind = HistoryOptions::Kind;
        bool read = true;
        // Bench records are read first, then monitor records; kind stays empty for All.
        if (options.kind != Kind::Monitor) {
            std::optional<BenchKind> kind;
            if (options.kind == Kind::Ping) kind = BenchKind::Ping;
            if (options.kind == Kind::Debit) kind = BenchKind::Debit;
            read = db.eachBench(options.sinceUnixMs, kind,
                                [&writer](const BenchRecord& b) { writer.add(b); });
        }
        // A failed bench read skips the monitor records.
        if (read && (options.kind == Kind::All || options.kind == Kind::Monitor)) {
            read = db.eachMonitorRecord(options.sinceUnixMs,
                                        [&writer](const MonitorRecord& m) { writer.add(m); });
        }
        if (!read) {
            // Flushed so that the records already written come out before the error.
            std::fflush(out);
            std::fprintf(err, "ulz : %s\n", db.lastError().c_str());
            return 1;
        }
    }
    writer.finish();
    return 0;
}

}  // namespace ulz::cli
