// Latency under load: echo probes to the ping test's host from the throughput
// benchmark's start to the end of its upload, each tagged with the phase it
// went out in and awaited after the upload (up to the loss limit), the data
// connection's own round-trip time at every analysis tick, and the block of
// their figures after the certificate line.
#include <algorithm>
#include <cmath>

#include "core/app.h"
#include "core/common/number_text.h"
#include "core/main_form.h"

namespace ulz {
namespace {

// The probes are the statistics test's requests: one byte of data.
constexpr int kProbeDataBytes = 1;

// A probe's round-trip time as the ping graph draws it: whole milliseconds,
// a lost probe as a time-out.
std::int32_t graphSample(const std::optional<double>& rttMs) {
    if (!rttMs || *rttMs >= static_cast<double>(TimeoutSample)) return TimeoutSample;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(*rttMs)));
}

}  // namespace

LoadPhase MainForm::currentLoadPhase() const {
    if (!tbench.tBenchActive) return LoadPhase::None;
    if (tmStartBench.enabled) return LoadPhase::Idle;
    if (!transferRunning() || !ftp_.connected()) return LoadPhase::None;
    // From the transfer's first byte on; its log-in and the gap between the
    // two transfers belong to no phase.
    const bool down = traffic.ftpDownload;
    if ((down ? ftp_.bytesReceived() : ftp_.bytesSent()) == 0) return LoadPhase::None;
    return down ? LoadPhase::Download : LoadPhase::Upload;
}

void MainForm::startLoadedLatency() {
    LoadedLatencyState& l = loaded;
    ++l.run;
    l.running = false;
    l.awaiting = false;
    l.downloadMoved = l.uploadMoved = false;
    l.probes.clear();
    l.connection.clear();
    l.unavailable.clear();
    l.host = host.text;
    records.clearProbes();
    // A program built without probes (a test's) runs the defined benchmark.
    Prober* prober = app_.services.prober;
    l.measured = app_.Opts.cbLatence.checked && prober;
    if (!l.measured) return;
    l.running = true;
    l.onGraph = true;
    l.graphSamples.fill(0);
    l.graphScale = ping.graphScale;
    const AddressFamily family = app_.Opts.family();
    prober->setTarget(l.host, family, kProbeDataBytes);
    // Requests go up, replies come down: both directions carry each probe.
    // Unless the options ask for IPv4, the probes may go over IPv6, whose
    // larger header is then what the interval allows for.
    const int wireBytes = probeWireBytes(kProbeDataBytes, family != AddressFamily::IPv4);
    tmProbe.intervalMs =
        static_cast<int>(probeIntervalMs(app_.Opts.downRate(), app_.Opts.upRate(), wireBytes));
    tmProbe.enabled = true;
    // The idle phase starts with the click, as the start timer does.
    tmProbeTimer();
}

void MainForm::stopLoadedLatency() {
    tmProbe.enabled = false;
    // A statistics test that ran beside the benchmark takes its graph back.
    if (PingCollect.enabled) loaded.onGraph = false;
    if (!loaded.running) return;
    loaded.running = false;
    loaded.awaiting = false;
    ++loaded.run;
    if (app_.services.prober) app_.services.prober->cancel();
}

void MainForm::loadedTransferEnded() {
    const bool down = traffic.ftpDownload;
    (down ? loaded.downloadMoved : loaded.uploadMoved) =
        (down ? ftp_.bytesReceived() : ftp_.bytesSent()) != 0;
}

bool MainForm::loadedProbesOut() const {
    return std::any_of(loaded.probes.begin(), loaded.probes.end(),
                       [](const LoadedLatencyState::SentProbe& p) { return !p.answered; });
}

bool MainForm::awaitLoadedProbes() {
    // The probes sent in the upload's last moments met its fullest queue:
    // their replies come after its end, and they count in it all the same.
    if (!loaded.running || !loadedProbesOut()) return false;
    loaded.awaiting = true;
    // The analysis is over: what the window shows stays what the report says.
    tmTraffCollect.enabled = false;
    tmTGraph.enabled = false;
    return true;
}

void MainForm::tmProbeTimer() {
    LoadedLatencyState& l = loaded;
    if (l.awaiting) {
        // The prober gives each probe up after kProbeLostAfterMs. Should an
        // outcome still be missing a tick after that, the benchmark ends
        // without it, the probe counted as lost.
        const std::int64_t waited =
            app_.services.clock.now().unixMs - l.probes.back().sentAt.unixMs;
        if (waited >= kProbeLostAfterMs + tmProbe.intervalMs) finishThroughputBench();
        return;
    }
    if (!l.running || l.probes.size() >= LoadedLatencyState::kMaxProbes) return;
    const std::size_t index = l.probes.size();
    l.probes.push_back({app_.services.clock.now(), currentLoadPhase(), false, std::nullopt});
    app_.services.prober->probe([this, index, run = l.run](const ProbeOutcome& outcome) {
        if (run == loaded.run && loaded.running) probeFinish(index, outcome);
    });
}

void MainForm::probeFinish(std::size_t index, const ProbeOutcome& outcome) {
    LoadedLatencyState& l = loaded;
    if (index >= l.probes.size() || l.probes[index].answered) return;
    if (!outcome.error.empty()) {
        // Nothing can go out (no permission, a host that does not resolve):
        // the benchmark goes on as without probes and the block says why.
        if (l.unavailable.empty()) l.unavailable = outcome.error;
        const bool awaited = l.awaiting;
        stopLoadedLatency();
        if (awaited) finishThroughputBench();
        return;
    }
    LoadedLatencyState::SentProbe& probe = l.probes[index];
    probe.answered = true;
    probe.rttMs = outcome.rttMs;
    records.addProbe(probe.sentAt, probe.phase, probe.rttMs, l.host, outcome.address);

    // The ping graph, live: the newest outcome at the right edge.
    auto& samples = l.graphSamples;
    std::copy_backward(samples.begin(), samples.end() - 1, samples.end());
    samples[0] = graphSample(probe.rttMs);
    if (autoech.checked) {
        const int n = std::clamp(tbHech.position, 0, kPingBufferSize);
        std::int32_t peak = 0;
        for (int k = 0; k < n; ++k) {
            const std::int32_t v = samples[static_cast<std::size_t>(k)];
            if (v < TimeoutSample) peak = std::max(peak, v);
        }
        if (peak > 0) l.graphScale = static_cast<float>((pingraph.height() + 0.0) / (peak + 0.01));
    }
    drawPingGraph(samples, l.graphScale);
    if (l.awaiting && !loadedProbesOut()) finishThroughputBench();
}

void MainForm::sampleConnectionRtt() {
    if (!loaded.running) return;
    const LoadPhase phase = currentLoadPhase();
    if (phase != LoadPhase::Download && phase != LoadPhase::Upload) return;
    const std::optional<double> rtt = ftp_.dataConnectionRttMs();
    if (!rtt) return;
    const WallTime now = app_.services.clock.now();
    loaded.connection.push_back({now, phase, *rtt});
    records.addConnectionRtt(now, phase, *rtt);
}

void MainForm::addLoadedLatencyReport() {
    const LoadedLatencyState& l = loaded;
    if (!l.measured) return;
    // Every probe counts in the phase it went out in; one still out now was
    // awaited past the loss limit.
    std::vector<Probe> probes;
    for (const auto& p : l.probes) probes.push_back({p.phase, p.answered ? p.rttMs : std::nullopt});
    const auto connectionOf = [&](LoadPhase phase) {
        std::vector<double> rtts;
        for (const auto& c : l.connection) {
            if (c.phase == phase) rtts.push_back(c.rttMs);
        }
        return rtts;
    };
    const PhaseFigures idle = phaseFigures(probes, LoadPhase::Idle);
    const LoadedFigures down = loadedFigures(idle, phaseFigures(probes, LoadPhase::Download),
                                             connectionOf(LoadPhase::Download), l.downloadMoved);
    const LoadedFigures up = loadedFigures(idle, phaseFigures(probes, LoadPhase::Upload),
                                           connectionOf(LoadPhase::Upload), l.uploadMoved);
    std::string unavailable = l.unavailable;
    if (unavailable.empty() && l.probes.empty()) unavailable = "aucune sonde n'est partie.";
    // An empty line, then the block.
    std::string block;
    for (const std::string& line : loadedLatencyLines(idle, down, up, unavailable)) {
        block += "\r\n" + line;
    }
    app_.Result.AddReportLine(block);
    if (!unavailable.empty()) return;

    // The history keeps the figures as numbers, in milliseconds and percent.
    const auto keep = [&](const std::string& name, const std::optional<double>& value) {
        if (value) benchHistory.figures.emplace_back(name, floatToStr(*value));
    };
    // A phase without a probe has no loss rate, not a nil one.
    const auto lossOf = [](const PhaseFigures& f) {
        return f.sent == 0 ? std::nullopt : std::optional<double>(f.lossPercent());
    };
    keep("latency.idle.median", idle.medianMs);
    keep("latency.idle.probes", idle.sent);
    for (const auto& [prefix, f] : {std::pair{"latency.down.", &down}, {"latency.up.", &up}}) {
        keep(std::string(prefix) + "probes", f->probes.sent);
        keep(std::string(prefix) + "median", f->probes.medianMs);
        keep(std::string(prefix) + "p90", f->probes.p90Ms);
        keep(std::string(prefix) + "loss", lossOf(f->probes));
        keep(std::string(prefix) + "increase", f->increaseMs);
        keep(std::string(prefix) + "tcp_rtt", f->connectionMedianMs);
    }
}

}  // namespace ulz
