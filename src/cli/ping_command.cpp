/*
 * Parses the ping command line into options, then runs the main window's ping statistics test from
 * a terminal. runPing aims the window at the host, starts the test through its button handler and
 * lets the event loop fire the collect timer. After each event it compares the ObservedPinger's
 * outcome count with what it has already handled, logging a new reply and printing a figures line.
 * It quits the loop once the requested count is reached, stops the test, and prints the final
 * figures as text or JSON, with "-" or null for figures drawn from replies when none came.
 */
#include "cli/ping_command.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/common/address_family.h"
#include "core/common/json.h"
#include "core/common/time_text.h"

namespace ulz::cli {

namespace {

// A decimal number written with a point or a comma.
std::optional<double> parseNumber(std::string_view text) {
    // The copy lets commas become points, since from_chars takes only a point: "0,5" becomes
    // "0.5", read as 0.5.
    std::string copy(text);
    for (char& c : copy) {
        if (c == ',') c = '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    // Rejects an empty text and trailing characters ("2s" stops at "s"), and refuses infinity or
    // NaN, which from_chars would otherwise accept.
    if (ec != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

PingArguments parsePingArguments(int argc, char* const argv[]) {
    PingArguments a;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-c" || arg == "-i") {
            if (i + 1 >= argc) {
                a.error = std::string(arg) + " attend une valeur";
                return a;
            }
            // The pre-increment consumes the value so it is not read as the host; a text that is
            // not a number gives nothing, refused by the range checks below.
            const std::optional<double> value = parseNumber(argv[++i]);
            if (arg == "-c") {
                // The floor check refuses fractions such as 2.5, and the 1e9 bound keeps the cast
                // to long in range; "3" gives a count of 3.
                if (!value || *value < 1 || *value > 1e9 || std::floor(*value) != *value) {
                    a.error = "-c attend un nombre entier de réponses, au moins 1";
                    return a;
                }
                a.options.count = static_cast<long>(*value);
            } else {
                // Below 0,2 s a host would see a flood; above a day nobody waits.
                if (!value || *value < 0.2 || *value > 86400) {
                    a.error = "-i attend un intervalle en secondes, de 0,2 à 86400";
                    return a;
                }
                // Seconds become rounded milliseconds: "0,25" gives 250.
                a.options.intervalMs = static_cast<int>(std::lround(*value * 1000));
            }
        } else if (!arg.empty() && arg[0] == '-') {
            a.error = "option inconnue : " + std::string(arg);
            return a;
        } else if (a.options.host.empty()) {
            a.options.host = arg;
        } else {
            a.error = "un seul hôte à la fois";
            return a;
        }
    }
    // Only reached without an earlier error, so this message never hides another one.
    if (a.options.host.empty()) a.error = "ping attend un hôte";
    return a;
}

namespace {

// A figure drawn from replies, or "-" when none came: the window's captions
// then hold their starting values, not a measurement.
const std::string& fromReplies(const Label& label, bool answered) {
    // Static, so the reference returned stays valid after the call.
    static const std::string none = "-";
    return answered ? label.caption : none;
}

}  // namespace

// Current value, sample count and outage always come from their captions; only minimum, average,
// maximum and PingZelk depend on a reply having come.
std::string pingFiguresLine(const MainForm& form, bool answered) {
    return "Actuel : " + form.lbAct.caption + "  Min : " + fromReplies(form.lbMin, answered) +
           "  Moy : " + fromReplies(form.lbMoy, answered) +
           "  Max : " + fromReplies(form.lbMax, answered) +
           "  Echantillons : " + form.lbEch.caption + "  Coupure : " + form.lbCoup.caption +
           "  PingZelk : " + fromReplies(form.lbPingZ, answered);
}

// A linear search keeps hosts in first-reached order; a known host only has its address replaced.
void noteReached(std::vector<ReachedAddress>& reached, const std::string& host,
                 const std::string& address) {
    for (ReachedAddress& r : reached) {
        if (r.host == host) {
            r.address = address;
            return;
        }
    }
    reached.push_back({host, address});
}

std::string pingJson(const std::string& host, const std::string& address, const WallTime& start,
                     const WallTime& end, const std::vector<PingReply>& replies,
                     const MainForm& form, bool answered) {
    // A caption that captionValue cannot read becomes JSON null.
    const auto number = [](const std::string& caption) {
        const std::optional<double> v = captionValue(caption);
        return v ? jsonNumber(*v) : std::string("null");
    };
    const auto measured = [&](const Label& label) {
        return answered ? number(label.caption) : std::string("null");
    };
    // An empty address, when no request reached the host, gives null for both address and family.
    const std::optional<IpVersion> version = versionOfAddress(address);
    std::string j = "{\"command\": \"ping\", \"host\": " + jsonString(host) +
                    ", \"address\": " + (version ? jsonString(address) : "null") +
                    ", \"family\": " + (version ? jsonString(versionName(*version)) : "null") +
                    ", \"start\": " + jsonString(isoTimestamp(start)) +
                    ", \"end\": " + jsonString(isoTimestamp(end)) + ", \"replies\": [";
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const PingReply& r = replies[i];
        // Shadows the parameter: a reply counts only with a round trip below the pinger's
        // time-out, else rtt_ms is null.
        const bool answered = r.rttMs && *r.rttMs < Pinger::kTimeoutMs;
        j += std::string(i ? ", " : "") + "{\"time\": " + jsonString(isoTimestamp(r.time)) +
             ", \"rtt_ms\": " + (answered ? jsonNumber(std::int64_t{*r.rttMs}) : "null") + "}";
    }
    j += "], \"figures\": {\"min_ms\": " + measured(form.lbMin) +
         ", \"avg_ms\": " + measured(form.lbMoy) + ", \"max_ms\": " + measured(form.lbMax) +
         ", \"samples\": " + number(form.lbEch.caption) +
         ", \"outage_s\": " + number(form.lbCoup.caption) +
         ", \"pingzelk\": " + measured(form.lbPingZ) + "}}\n";
    return j;
}

int runPing(App& app, ObservedPinger& pinger, EventLoop& loop, const PingOptions& options,
            std::FILE* out, std::FILE* err) {
    MainForm& form = app.Form1;
    const WallTime start = app.services.clock.now();
    std::vector<PingReply> replyLog;
    // Setting the text and calling its change handler aims the pinger at the host; the interval is
    // set before Button1Click starts the test.
    form.host.text = options.host;
    form.hostChange();
    form.PingCollect.intervalMs = options.intervalMs;
    form.Button1Click();

    long printed = 0;
    bool unsentSaid = false;
    loop.watch(form.PingCollect, [&form] { form.PingCollectTimer(); });
    loop.watch(form.tmGraph, [] {});
    loop.afterEvent([&] {
        // Several outcomes can arrive between two events; only the latest is logged, so with
        // printed at 3 and outcomes at 5 one line is written and printed becomes 5.
        if (pinger.outcomes > printed) {
            printed = pinger.outcomes;
            // An outcome without a round trip is a request that could not go out; it is reported
            // once on err, not per request.
            if (pinger.last) {
                replyLog.push_back({app.services.clock.now(), pinger.last});
                if (!options.json) {
                    std::fprintf(out, "%s\n", pingFiguresLine(form, pinger.answered > 0).c_str());
                    std::fflush(out);
                }
            } else if (!unsentSaid) {
                unsentSaid = true;
                std::fprintf(err,
                             "ulz : aucune requête n'a pu partir vers %s (nom introuvable ?)\n",
                             options.host.c_str());
            }
        }
        // Checked after every event; without a count the loop runs until it is ended otherwise.
        if (options.count && pinger.outcomes >= *options.count) loop.quit(0);
    });
    const int code = loop.run();
    // A caption other than the start one means the test is still running, so the same click stops
    // it.
    if (form.Button1.caption != kStartStatsCaption) form.Button1Click();

    // With 5 outcomes all unsent, sent is 0 and the exit status is 1; the message is skipped if
    // the unsent one was already given.
    const long sent = pinger.outcomes - pinger.unsent;
    if (sent == 0) {
        if (!unsentSaid) std::fprintf(err, "ulz : aucune réponse de %s\n", options.host.c_str());
        return 1;
    }
    // Requests went out, and their figures are printed; without a reply
    // those drawn from replies are absent, and the status says it failed.
    const bool answered = pinger.answered > 0;
    if (options.json) {
        // The most recently added host's last address, or empty when no request reached any host.
        const std::string address = pinger.reached.empty() ? "" : pinger.reached.back().address;
        std::fputs(pingJson(options.host, address, start, app.services.clock.now(), replyLog, form,
                            answered)
                       .c_str(),
                   out);
    } else {
        std::fprintf(out,
                     "--- %s ---\nMinimum : %s\nMoyenne : %s\nMaximum : %s\nEchantillons : %s\n"
                     "Coupure : %s\nPingZelk : %s\n",
                     options.host.c_str(), fromReplies(form.lbMin, answered).c_str(),
                     fromReplies(form.lbMoy, answered).c_str(),
                     fromReplies(form.lbMax, answered).c_str(), form.lbEch.caption.c_str(),
                     form.lbCoup.caption.c_str(), fromReplies(form.lbPingZ, answered).c_str());
    }
    if (!answered) {
        // A refusal from the network is given as the reason; otherwise the time-out every request
        // waited.
        const std::string why =
            pinger.refusal.empty()
                ? "chaque requête a attendu " + std::to_string(Pinger::kTimeoutMs) + " ms en vain"
                : pinger.refusal;
        std::fprintf(err, "ulz : aucune réponse de %s : %s\n", options.host.c_str(), why.c_str());
        return 1;
    }
    // Interrupted by SIGINT or SIGTERM, the test still ran: its figures stand.
    return code == 1 ? 1 : 0;
}

}  // namespace ulz::cli
