// The throughput benchmark: the analysis in burst mode, a download then an
// upload, each followed by its report lines, then both scores and the
// certificate in the results window.
#include <stdexcept>

#include "core/app.h"
#include "core/common/fixed_arith.h"
#include "core/common/number_text.h"
#include "core/main_form.h"
#include "core/transfer/server_entry.h"
#include "core/transfer/upload_records.h"
#include "core/verification/certificate.h"

namespace ulz {
namespace {

// The benchmark downloads the fourth test file; its upload lasts about ten
// seconds at the plan's rate (see benchUploadSize).
constexpr int kBenchFilePosition = 3;

// A caption read back as a number; the score step cannot go on without it.
// Read straight to extended precision, where the scores are computed: a
// double widened afterwards differs in its last bits and can move a total
// across a whole point.
long double captionNumber(const Label& label) {
    const std::optional<long double> value = strToExtended(label.caption);
    if (!value) {
        throw std::runtime_error("« " + label.caption + " » n'est pas une valeur numérique valide");
    }
    return *value;
}

}  // namespace

std::string noInterfaceText(const std::vector<std::string>& interfaces) {
    std::string text = "Choisissez l'interface réseau à mesurer : aucune ne l'est.";
    if (interfaces.empty()) return text + " Aucune interface n'est présente.";
    text += " Interfaces présentes :";
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        text += (i ? ", " : " ") + interfaces[i];
    }
    return text + ".";
}

void MainForm::noteUnmeasured(bool down) {
    const std::string direction = down ? "débit descendant" : "débit remontant";
    if (!transfer.failure.empty()) {
        // Whatever its ticks counted before the failure, the transfer did
        // not go through: its figures are not a measurement of the line.
        lbFtp.caption = lbFMoy.caption = lbFtpc.caption = lbLoss.caption = kNotAvailable;
        traffic.avgFtp = 0.0f;
        // The failure's own message has told the user.
        tbench.unmeasured.push_back(direction + " non mesuré : " + transfer.failure);
        return;
    }
    // A transfer that ended before any analysis tick saw it running gives no
    // rate; one whose ticks all came before its first byte gives 0, which is
    // no rate either. Neither has a share of the plan nor losses.
    const bool noTick = lbFMoy.caption == kNotAvailable;
    if (!noTick && traffic.avgFtp > 0.0f) return;
    lbFMoy.caption = lbFtpc.caption = lbLoss.caption = kNotAvailable;
    const std::string why =
        direction + " non mesuré sur " + serverEntryText(ftp_.host(), ftp_.port()) +
        (noTick ? " : le transfert s'est terminé avant la première mesure de l'analyse"
                : " : aucune mesure de l'analyse n'a compté d'octet du transfert") +
        " (toutes les " + intToStr(tmTraffCollect.intervalMs) +
        " ms) ; un fichier de test plus gros la permet.";
    tbench.unmeasured.push_back(why);
    tbench.unmeasuredUnsaid.push_back(why);
}

void MainForm::Button6Click() {
    if (Button6.caption == kBenchStartCaption) {
        // Without an interface the analysis reads nothing: every figure but
        // the FTP one would be a made-up zero, and so would the scores.
        if (!traffic.followed) {
            app_.services.messages.showError(noInterfaceText(cbIf.items));
            return;
        }
        // A transfer started by hand must not be reported as the benchmark's.
        if (transferRunning()) stopTransfer();

        Button6.caption = kBenchStopCaption;
        restartAnalysis();
        gpPing.enabled = false;
        setBurstChecked(true);
        for (Button* b : {&Button3, &Button4, &Button5, &Button7}) b->enabled = false;
        cbFic.enabled = false;
        // Unticking burst would leave the scores "N/A" to read, and switching
        // units halfway would mix ko/s and kbps in them.
        burst.enabled = rbKos.enabled = RadioButton2.enabled = false;
        cbFic.select(kBenchFilePosition);
        const std::int64_t upRate = app_.Opts.upRate();
        transfer.testFileSize = benchUploadSize(upRate);

        app_.Result.StartReport("BenchMark Débits démarré.");
        benchHistory.startedAt = app_.services.clock.now();
        benchHistory.figures.clear();

        tbench.downloadInstability.clear();
        tbench.unmeasured.clear();
        tbench.unmeasuredUnsaid.clear();
        tbench.tBenchActive = true;
        tmStartBench.enabled = true;
        tmTraffCollect.enabled = true;
        tmTGraph.enabled = true;
        startLoadedLatency();
        return;
    }

    stopLoadedLatency();
    tmTraffCollect.enabled = false;
    tmTGraph.enabled = false;
    tbench.tBenchActive = false;
    // No transfer goes on behind enabled controls.
    if (transferRunning()) stopTransfer();
    tmStartBench.enabled = false;
    gpPing.enabled = true;
    setBurstChecked(false);
    for (Button* b : {&Button3, &Button4, &Button5, &Button7}) b->enabled = true;
    cbFic.enabled = true;
    burst.enabled = rbKos.enabled = RadioButton2.enabled = true;
    Button6.caption = kBenchStartCaption;
    traffic.skipSample = true;
    cbIf.enabled = true;
}

void MainForm::tmStartBenchTimer() {
    tmStartBench.enabled = false;
    StartStopTransfer("Button5");
}

void MainForm::benchHandOver() {
    try {
        loadedTransferEnded();
        if (!traffic.ftpDownload) {
            CalcResult(1);
            // The upload's end is the probes' end; those still out are awaited.
            if (!awaitLoadedProbes()) finishThroughputBench();
        } else {
            CalcResult(0);
            StartStopTransfer("Button7");
        }
    } catch (...) {
        // A score step that cannot go on leaves the benchmark idle, not half-running.
        if (tbench.tBenchActive) Button6Click();
        throw;
    }
}

void MainForm::finishThroughputBench() {
    try {
        stopLoadedLatency();
        addLoadedLatencyReport();
        window.enabled = false;
        app_.Result.ShowResults();
        Button6Click();
        recordBench(BenchKind::Debit);
        if (!tbench.unmeasuredUnsaid.empty()) {
            std::string text = "Benchmark de débit incomplet :";
            for (const std::string& why : tbench.unmeasuredUnsaid) text += "\r\n" + why;
            app_.services.messages.showError(text);
        }
    } catch (...) {
        if (tbench.tBenchActive) Button6Click();
        throw;
    }
}

void MainForm::CalcResult(int direction) {
    if (direction != 0 && direction != 1) return;
    const bool down = direction == 0;
    ResultForm& result = app_.Result;
    TrafficState& t = traffic;
    noteUnmeasured(down);

    const auto addDirectionLines = [&] {
        const Label& average = down ? lbMoyd : lbMoyu;
        result.AddReportLine(std::string("\r\n \r\n Test de débit ") +
                             (down ? "descendant" : "remontant") + " sur " +
                             entryWithoutCredentials(ftp_.host()) + " :");
        result.AddReportLine("     Débit FTP moyen : " + lbFMoy.caption + " (" + lbFtpc.caption +
                             " du forfait)");
        result.AddReportLine("     Débit Ethernet moyen : " + average.caption +
                             " (Pertes: " + lbLoss.caption + "%)");
        result.AddReportLine("     Instabilité : " + (down ? lbStabd : lbStabu).caption);
        result.AddReportLine("     Performances burst : " + (down ? lbPerfd : lbPerfu).caption);
        result.AddReportLine("     Vitesse max théorique : " + (down ? lbMaxd : lbMaxu).caption);
        const std::string d = down ? "down." : "up.";
        for (const auto& [name, label] : {std::pair{"ftp", &lbFMoy},
                                          {"plan_share", &lbFtpc},
                                          {"ethernet", down ? &lbMoyd : &lbMoyu},
                                          {"loss", &lbLoss},
                                          {"instability", down ? &lbStabd : &lbStabu},
                                          {"burst", down ? &lbPerfd : &lbPerfu},
                                          {"max", down ? &lbMaxd : &lbMaxu}}) {
            benchHistory.figures.emplace_back(d + name, label->caption);
        }
    };

    // Products left to right in extended precision; only the totals are single.
    const long double ftp = t.avgFtp;
    if (down) {
        addDirectionLines();
        tbench.downloadInstability = lbStabd.caption;
        const long double stab = captionNumber(lbStabd);
        const long double perf = captionNumber(lbPerfd);
        const long double plan = app_.Opts.downRate();
        tbench.scoreLine = storeSingle((8192.0L * ftp * 2500 / plan - 300 * stab) + 100 * perf);
        tbench.scoreDebit = storeSingle((25.0L * ftp - 300 * stab) + 100 * perf);
        return;
    }

    const long double stab = captionNumber(lbStabu);
    const long double perf = captionNumber(lbPerfu);
    const long double plan = app_.Opts.upRate();
    tbench.scoreLine =
        storeSingle(((8192.0L * ftp * 2500 / plan + tbench.scoreLine) - 300 * stab) + 100 * perf);
    tbench.scoreDebit = storeSingle(((25.0L * ftp + tbench.scoreDebit) - 300 * stab) + 100 * perf);
    addDirectionLines();

    const std::int32_t n = truncateToInt32(static_cast<double>(tbench.scoreLine));
    const std::int32_t m = truncateToInt32(static_cast<double>(tbench.scoreDebit));
    result.AddReportLine("\r\n  Score : " + intToStr(n) + " LineZelk");
    result.AddReportLine("  Score : " + intToStr(m) + " DébitZelk");
    result.SetScoreText(intToStr(n) + " LineZelk");
    // The download instability as its report line printed it, so that the
    // figures retyped from the report verify.
    const std::string& instability =
        tbench.downloadInstability.empty() ? lbStabd.caption : tbench.downloadInstability;
    const std::string certificateText =
        lbFMoy.caption + lbLoss.caption + instability + lbPerfu.caption + result.GetScoreText();
    result.AddReportLine("\r\nCertificat d'authenticité : " +
                         ComputeCertificateOfText(certificateText));
}

}  // namespace ulz
