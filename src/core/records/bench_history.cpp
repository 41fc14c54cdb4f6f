// What a benchmark leaves in the history when it ends: the settings it ran
// with, its figures as printed, its scores, its report and its certificate.
#include "core/app.h"
#include "core/common/fixed_arith.h"
#include "core/common/number_text.h"
#include "core/main_form.h"
#include "core/records/down_alert.h"
#include "core/settings/settings.h"
#include "core/transfer/server_entry.h"

namespace ulz {

void MainForm::recordBench(BenchKind kind) {
    BenchRecord r;
    r.kind = kind;
    r.started = benchHistory.startedAt;
    r.ended = app_.services.clock.now();
    const ResultForm& result = app_.Result;
    for (const std::string& line : result.Memo.lines) r.report += line + '\n';
    // The certificate line: the last of the defined report, which only the
    // block of the latency under load may follow.
    const std::string certificateCaption = "Certificat d'authenticité : ";
    for (auto line = result.Memo.lines.rbegin(); line != result.Memo.lines.rend(); ++line) {
        if (line->rfind(certificateCaption, 0) == 0) {
            r.certificate = line->substr(certificateCaption.size());
            break;
        }
    }
    if (kind == BenchKind::Ping) {
        r.hosts = host.items;
        // Each host's figures ("host1.min" ...), then the final ones.
        r.figures = benchHistory.figures;
        r.figures.insert(r.figures.end(), {{"min", lbMin.caption},
                                           {"avg", lbMoy.caption},
                                           {"max", lbMax.caption},
                                           {"outage", lbCoup.caption}});
        r.scorePing = ping.pingScore;
    } else {
        const IniFile& config = app_.services.config;
        // A bare host is reached on the port of its own key; a URL carries its
        // own and is kept as written, less any user name and password.
        const std::string entry = config.readString("ftpserv", "1", kDefaultFtpServer);
        r.server = entry.find("://") != std::string::npos
                       ? entryWithoutCredentials(entry)
                       : entry + ":" +
                             intToStr(config.readInteger("ftpserv", "11", FtpClient::kDefaultPort));
        r.file = cbFic.text;
        r.planDown = app_.Opts.downRate();
        r.planUp = app_.Opts.upRate();
        r.interfaceName = cbIf.text;
        r.figures = benchHistory.figures;
        r.scoreLine = truncateToInt32(static_cast<double>(tbench.scoreLine));
        r.scoreDebit = truncateToInt32(static_cast<double>(tbench.scoreDebit));
        for (const std::string& why : tbench.unmeasured) {
            r.failure += (r.failure.empty() ? "" : " ; ") + why;
        }
    }
    benchHistory.last = r;
    HistoryStore* history = app_.services.history;
    if (history && !history->add(r) && !benchHistory.errorShown) {
        // The measurement stands; only its keeping failed, and is said once.
        benchHistory.errorShown = true;
        app_.services.messages.showError(history->lastError());
    }
    if (kind == BenchKind::Debit) warnIfDownBelowPlan(app_, r);
}

}  // namespace ulz
