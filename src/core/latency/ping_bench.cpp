// The ping benchmark: ten replies from each host of the list, a report with
// per-host and final figures, the PingZelk score and its certificate.
#include <cmath>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/main_form.h"
#include "core/verification/certificate.h"

namespace ulz {

void MainForm::Button2Click() {
    ping.resetRun();
    bench.benchHostMin = 1000;
    bench.benchHostMax = 0;
    bench.benchHostSum = 0.0f;
    bench.refusedRun = 0;
    if (Button2.caption == kStartBenchCaption) {
        std::fill_n(ping.pingSamples.begin(), 400, 0);
        pinger_.setSize(32);
        tmGraph.enabled = true;
        Button1.enabled = false;
        PingCollect.enabled = true;
        Button2.caption = kStopCaption;
        host.select(0);
        hostChange();
        host.enabled = false;
        app_.Result.StartReport("BenchMark Ping démarré.");
        benchHistory.startedAt = app_.services.clock.now();
        benchHistory.figures.clear();
        ping.benchActive = true;
        bench.benchHostPings = 0;
        gpDebit.enabled = false;
    } else {
        Button2.caption = kStartBenchCaption;
        Button1.enabled = true;
        PingCollect.enabled = false;
        tmGraph.enabled = false;
        host.enabled = true;
        ping.benchActive = false;
        gpDebit.enabled = true;
    }
    // A request still in flight belongs to the run that just ended.
    dropPendingPing();
}

void MainForm::pingBenchStep(std::uint32_t rtt) {
    ++bench.benchHostPings;
    const auto t = static_cast<std::int32_t>(rtt);
    if (t < bench.benchHostMin) bench.benchHostMin = t;
    if (t > bench.benchHostMax) bench.benchHostMax = t;
    bench.benchHostSum = bench.benchHostSum + static_cast<float>(t);
    if (bench.benchHostPings < PingBenchState::benchPingsPerHost) return;

    bench.benchHostPings = 0;
    const float m = bench.benchHostSum / static_cast<float>(PingBenchState::benchPingsPerHost);
    ResultForm& result = app_.Result;
    const std::string figures[] = {intToStr(bench.benchHostMin) + "ms",
                                   floatToStr(std::floor(m * 100.0) * 0.01) + "ms",
                                   intToStr(bench.benchHostMax) + "ms"};
    result.AddReportLine("\r\n \r\n Test de ping sur " + host.text + " :");
    result.AddReportLine("     Minimum : " + figures[0]);
    result.AddReportLine("     Moyenne : " + figures[1]);
    result.AddReportLine("     Maximum : " + figures[2]);
    // Kept by the host's place in the list, which the record's host list gives.
    const std::string key = "host" + intToStr(host.itemIndex + 1) + ".";
    benchHistory.figures.emplace_back(key + "min", figures[0]);
    benchHistory.figures.emplace_back(key + "avg", figures[1]);
    benchHistory.figures.emplace_back(key + "max", figures[2]);
    bench.benchHostSum = 0.0f;
    bench.benchHostMin = 1000;
    bench.benchHostMax = 0;

    if (host.itemIndex < static_cast<int>(host.items.size()) - 1) {
        host.select(host.itemIndex + 1);
        hostChange();
        return;
    }
    endPingBench();
}

void MainForm::pingBenchRefused(const PingOutcome& outcome) {
    // A host whose name does not resolve (no reason given) holds the run
    // until the user stops it; a refusal is the machine's and lasts.
    if (outcome.rtt || outcome.error.empty()) {
        bench.refusedRun = 0;
        return;
    }
    if (++bench.refusedRun < PingBenchState::maxRefusedInARow) return;
    // Still reads "Arrêter": the stop, the report left unfinished. The
    // reason was shown at the first refusal, once for the run.
    Button2Click();
}

void MainForm::endPingBench() {
    PingCollect.enabled = false;
    // Still reads "Arrêter": this is the stop, with its resets.
    Button2Click();
    host.select(0);
    hostChange();

    ResultForm& result = app_.Result;
    result.AddReportLine("\r\n \r\n Résultats finaux :");
    result.AddReportLine("       Minimum : " + lbMin.caption);
    result.AddReportLine("       Moyenne : " + lbMoy.caption);
    result.AddReportLine("       Maximum : " + lbMax.caption);
    result.AddReportLine("       Coupures : " + lbCoup.caption);
    result.AddReportLine("\r\n  Score : " + intToStr(ping.pingScore) + " PingZelk");
    result.SetScoreText(intToStr(ping.pingScore) + " PingZelk");
    const std::string certificateText =
        lbMin.caption + lbMoy.caption + lbMax.caption + lbCoup.caption + result.GetScoreText();
    result.AddReportLine("\r\nCertificat d'authenticité : " +
                         ComputeCertificateOfText(certificateText));
    result.ShowResults();
    recordBench(BenchKind::Ping);
}

}  // namespace ulz
