// The connection analysis: the chosen interface's octet counters sampled at
// every collector tick into the history, and every figure drawn from it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/common/fixed_arith.h"
#include "core/common/number_text.h"
#include "core/main_form.h"
#include "core/traffic/interface_counters.h"

namespace ulz {
namespace {

// Appended to the line of the interface under analysis while it is gone.
constexpr const char* kAbsentMark = " (absente)";

constexpr int kBurstIntervalMs = 100;
constexpr int kNormalIntervalMs = 1000;

// An FTP tick that moved this many bytes or more is suspect: a glitch of the
// transfer's counter rather than bytes on the line.
constexpr std::int32_t kFtpDownloadBound = 300000;
constexpr std::int32_t kFtpUploadBound = 500000;

// Whether an FTP tick's bytes are a glitch to record as nothing: at or above
// the bound, and more than twice what the interface itself carried that way
// during the tick. On a fast line every tick moves more than the bound; the
// interface, which carried those bytes and their headers, vouches for them.
bool ftpTickGlitch(bool download, std::int32_t ftpBytes, std::uint64_t interfaceOctets) {
    const std::int32_t bound = download ? kFtpDownloadBound : kFtpUploadBound;
    if (ftpBytes < bound) return false;
    return static_cast<std::uint64_t>(ftpBytes) > 2 * interfaceOctets;
}

// The last slot a sum may read: the history is bounded, the counts are not.
constexpr std::int32_t kLastSlot = kTrafficHistorySize - 1;

// floor(x) / 100 written as a number text: at most two decimals.
std::string hundredths(long double x) {
    return floatToStr(floorViaDouble(x) / 100);
}

// The labels and the average of one direction.
struct DirectionOutput {
    const TrafficState::Series& slots;
    Label& average;
    Label& instability;
    Label& burstPerformance;
    Label& theoreticalMax;
    float& averageValue;
};

}  // namespace

void MainForm::ListInterfaces() {
    const std::vector<InterfaceRow> rows = app_.services.interfaces.read();
    TrafficState& t = traffic;
    cbIf.items.clear();
    t.listed.clear();
    t.followedAbsent = false;
    for (const InterfaceRow& row : rows) {
        // The text up to its first NUL, as a C string would end it.
        cbIf.items.push_back(row.description.substr(0, row.description.find('\0')));
        t.listed.push_back(identityOf(row));
    }
    cbIf.select(cbIf.itemIndex);
    FollowInterface(cbIf.itemIndex);
    // The last row's counters become the baselines; with no rows there is
    // nothing to prime them from and they stay at zero.
    if (rows.empty()) return;
    const CounterStep step = advanceBaseline(t.baseline, rows.back());
    t.dlSample = static_cast<double>(step.inSample);
    t.ulSample = static_cast<double>(step.outSample);
    t.dlOctets = step.inOctets;
    t.ulOctets = step.outOctets;
}

void MainForm::FollowInterface(int position) {
    TrafficState& t = traffic;
    MarkFollowedAbsent(false);
    if (position < 0 || static_cast<std::size_t>(position) >= t.listed.size()) {
        t.followed.reset();
    } else {
        t.followed = t.listed[static_cast<std::size_t>(position)];
    }
}

void MainForm::MarkFollowedAbsent(bool absent) {
    TrafficState& t = traffic;
    if (t.followedAbsent == absent || !t.followed) return;
    t.followedAbsent = absent;
    const auto line = std::find(t.listed.begin(), t.listed.end(), *t.followed);
    if (line == t.listed.end()) return;
    const auto position = static_cast<std::size_t>(line - t.listed.begin());
    if (position >= cbIf.items.size()) return;
    std::string& text = cbIf.items[position];
    if (absent) {
        text += kAbsentMark;
    } else if (text.ends_with(kAbsentMark)) {
        text.erase(text.size() - std::string_view(kAbsentMark).size());
    }
    if (cbIf.itemIndex == static_cast<int>(position)) cbIf.text = text;
}

void MainForm::ReadIfCounters() {
    TrafficState& t = traffic;
    // Whatever is missing, nothing passed. The baselines stay, so that the
    // octets of this interval count in the next sample of the same interface.
    t.dlSample = 0.0;
    t.ulSample = 0.0;
    t.dlOctets = 0;
    t.ulOctets = 0;
    if (!t.followed) return;
    const auto takeSamples = [&t](const InterfaceRow& row) {
        const CounterStep step = advanceBaseline(t.baseline, row);
        t.dlSample = static_cast<double>(step.inSample);
        t.ulSample = static_cast<double>(step.outSample);
        t.dlOctets = step.inOctets;
        t.ulOctets = step.outOctets;
    };
    // The followed interface alone, asked for by its index: the common case,
    // and one whose cost does not grow with the number of interfaces.
    if (const std::optional<InterfaceRow> alone =
            app_.services.interfaces.readLink(t.followed->index);
        alone && identityOf(*alone) == *t.followed) {
        MarkFollowedAbsent(false);
        takeSamples(*alone);
        return;
    }
    // Gone, replaced at its index, or unreadable alone: the whole table tells
    // which, and finds one recreated under the same name.
    const std::vector<InterfaceRow> rows = app_.services.interfaces.read();
    // An empty table is one that could not be read: the kernel always lists lo.
    if (rows.empty()) return;
    const InterfaceRow* row = findInterface(rows, *t.followed);
    MarkFollowedAbsent(row == nullptr);
    if (row == nullptr) return;
    // One recreated under the same name is followed under its new index; the
    // baseline sees another interface and starts afresh.
    if (const InterfaceIdentity now = identityOf(*row); now != *t.followed) {
        const auto line = std::find(t.listed.begin(), t.listed.end(), *t.followed);
        if (line != t.listed.end()) *line = now;
        t.followed = now;
    }
    takeSamples(*row);
}

void MainForm::restartAnalysis() {
    traffic.trafCount = 0;
    traffic.avgDl = traffic.avgUl = traffic.avgFtp = 0.0f;
    lbFMoy.caption = kNotAvailable;
    lbFtp.caption = kNotAvailable;
    cbIf.enabled = false;
    records.clearTraffic();
    Button4Click();
    FollowInterface(cbIf.itemIndex);
    // Fresh baselines for the chosen interface.
    for (int i = 0; i < 4; ++i) ReadIfCounters();
}

void MainForm::Button3Click() {
    if (Button3.caption == kAnalyseCaption) {
        Button3.caption = kStopAnalyseCaption;
        restartAnalysis();
        tmTraffCollect.enabled = true;
        tmTGraph.enabled = true;
    } else {
        tmTraffCollect.enabled = false;
        tmTGraph.enabled = false;
        Button3.caption = kAnalyseCaption;
        traffic.skipSample = true;
        cbIf.enabled = true;
    }
}

void MainForm::Button4Click() {
    traffic.trafCount = 0;
    for (auto& series : traffic.trafHist) series.fill(0);
}

void MainForm::burstClick() {
    Button4Click();
    tmTraffCollect.intervalMs = burst.checked ? kBurstIntervalMs : kNormalIntervalMs;
}

void MainForm::setBurstChecked(bool checked) {
    if (burst.checked == checked) return;
    burst.checked = checked;
    burstClick();
}

void MainForm::cbIfChange() {
    traffic.skipSample = true;
    FollowInterface(cbIf.itemIndex);
}

void MainForm::tmTraffCollectTimer() {
    TrafficState& t = traffic;
    ReadIfCounters();
    if (!tmTraffCollect.enabled) return;

    if (t.trafCount < std::numeric_limits<std::int32_t>::max()) ++t.trafCount;
    if (t.ftpCount < std::numeric_limits<std::int32_t>::max()) ++t.ftpCount;
    if (t.ftpTransferTicks < std::numeric_limits<std::int32_t>::max()) ++t.ftpTransferTicks;
    const std::int32_t n = t.trafCount;
    const std::int32_t m = t.ftpCount;
    const std::int32_t ticksPerSecond = 1000 / std::max(1, tmTraffCollect.intervalMs);
    const std::int32_t u = t.unitFactor;
    const std::int64_t rDown = app_.Opts.downRate();
    const std::int64_t rUp = app_.Opts.upRate();
    auto& hF = t.trafHist[kFtpSeries];
    auto& hD = t.trafHist[kDownloadSeries];
    auto& hU = t.trafHist[kUploadSeries];

    // Shift slots 0..P-1 into 1..P; the graph's auto-scale follows the
    // largest download or upload value moved.
    const int p = std::clamp(tbHechT.position, 0, kLastSlot);
    for (auto& series : t.trafHist) {
        std::copy_backward(series.begin(), series.begin() + p, series.begin() + p + 1);
    }
    std::int32_t peak = 0;
    for (int slot = 1; slot <= p; ++slot) {
        peak = std::max(
            {peak, hD[static_cast<std::size_t>(slot)], hU[static_cast<std::size_t>(slot)]});
    }
    // Each new peak met while shifting rewrote the scale; the last one, the
    // largest, is what stays.
    if (peak > 0 && autoechT.checked) {
        Label23.caption =
            floatToStr(static_cast<double>(static_cast<long double>(u) * peak / 100)) + t.unitText;
        t.trafScale = storeSingle(trafgraph.height() / (peak + 0.01L));
    }

    if (!t.skipSample) {
        hD[0] = truncateToInt32(t.dlSample);
        hU[0] = truncateToInt32(t.ulSample);
        records.addTraffic(app_.services.clock.now(), hD[0], hU[0], ticksPerSecond);
    } else {
        t.skipSample = false;
    }

    hF[0] = 0;
    sampleConnectionRtt();
    const bool ftpConnected = ftp_.connected();
    if (ftpConnected) {
        const std::int32_t c = t.ftpDownload ? ftp_.bytesReceived() : ftp_.bytesSent();
        const std::int32_t d = wrappingSub(c, t.ftpLastBytes);
        if (d > 0 && !ftpTickGlitch(t.ftpDownload, d, t.ftpDownload ? t.dlOctets : t.ulOctets)) {
            hF[0] = d / 10;
        }
        t.ftpLastBytes = c;

        // u * hF[0] * 1000 is a whole number; 64 bits hold it on any line.
        lbFtp.caption =
            hundredths(static_cast<long double>(std::int64_t{u} * hF[0] * 1000) / 1024) +
            t.unitText;
        // The average runs over slots 0 to m, the slot before the
        // transaction's start included; when a transfer's data starts
        // within the tick its predecessor ended in (the benchmark's upload
        // after its download), that slot holds the bytes of the other
        // transfer, and they are not this one's.
        const std::int32_t lastFtpSlot = std::min({m, t.ftpTransferTicks - 1, kLastSlot});
        float f = 0.0f;
        for (std::int32_t j = 0; j <= lastFtpSlot; ++j) {
            f = addSingle(f, 10 * hF[static_cast<std::size_t>(j)]);
        }
        f = storeSingle(f / (m + 0.01L));
        f = storeSingle(static_cast<long double>(f) * ticksPerSecond);
        const long double ftpShown = static_cast<long double>(u) * f * 100 / 1024;
        lbFMoy.caption = hundredths(ftpShown) + t.unitText;
        t.avgFtp = storeSingle(floorViaDouble(ftpShown) / 100);
        const std::int64_t r = t.ftpDownload ? rDown : rUp;
        lbFtpc.caption = hundredths(819200.0L * f * 100 / 1024 / r) + "%";
    }

    const std::int32_t lastSlot = std::min(n, kLastSlot);
    const DirectionOutput directions[] = {
        {hD, lbMoyd, lbStabd, lbPerfd, lbMaxd, t.avgDl},
        {hU, lbMoyu, lbStabu, lbPerfu, lbMaxu, t.avgUl},
    };
    for (const DirectionOutput& dir : directions) {
        const auto slot = [&dir](std::int32_t j) { return dir.slots[static_cast<std::size_t>(j)]; };

        float a = 0.0f;
        for (std::int32_t j = 0; j <= lastSlot; ++j) a = addSingle(a, slot(j));
        a = storeSingle(a / (n + 0.01L));
        a = storeSingle(static_cast<long double>(a) * ticksPerSecond);
        const long double shown = static_cast<long double>(1000 * u) * a / 1024;
        dir.average.caption = hundredths(shown) + t.unitText;
        dir.averageValue = storeSingle(floorViaDouble(shown) / 100);

        // Blocks of T + 1 slots, each sharing its first slot with the
        // previous block's last.
        float deviation = 0.0f;
        float strongestShare = 0.0f;
        std::int32_t maxOfBlocks = 0;
        for (std::int32_t b = 0; b + ticksPerSecond <= lastSlot; b += ticksPerSecond) {
            std::int64_t blockSum = 0;
            std::int32_t blockMax = 0;
            float blockSumSingle = 0.0f;
            for (std::int32_t j = b; j <= b + ticksPerSecond; ++j) {
                blockSum += slot(j);
                blockMax = std::max(blockMax, slot(j));
                blockSumSingle = addSingle(blockSumSingle, slot(j));
            }
            deviation = addSingle(deviation, std::fabs(static_cast<long double>(a) - blockSum));
            strongestShare = addSingle(strongestShare, blockMax / (blockSumSingle + 0.01L));
            maxOfBlocks = std::max(maxOfBlocks, blockMax);
        }
        // The instability and the burst performance are intermediate values
        // of the expressions given to floor: they keep extended precision.
        // Rounding them to single moves the last digit shown in rare cases.
        // Both directions compare with the download plan rate.
        const long double instability = deviation / ((n + 0.01L) / ticksPerSecond);
        dir.instability.caption = floatToStr(floorViaDouble(80000.0L * instability / rDown) / 1000);

        if (burst.checked) {
            const long double perf =
                10000.0L * strongestShare / ((n + 0.01L) * ticksPerSecond * 10);
            dir.burstPerformance.caption = hundredths(100.0L * perf);
            const long double maxRate = static_cast<long double>(u * 10) *
                                        (static_cast<long double>(maxOfBlocks) / 1024) *
                                        (ticksPerSecond * 10);
            dir.theoreticalMax.caption = floatToStr(floorViaDouble(maxRate) / 10) + t.unitText;
        } else {
            dir.burstPerformance.caption = kNotAvailable;
            dir.theoreticalMax.caption = kNotAvailable;
        }

        if (ftpConnected) {
            const float x = t.ftpDownload ? t.avgDl : t.avgUl;
            const long double loss = (100 - t.avgFtp / (x + 0.01L) * 100) * 10;
            lbLoss.caption = floatToStr(floorViaDouble(loss) / 10);
        }
    }

    if (ticksPerSecond == 1) {
        std::int32_t silent = 0;
        for (std::int32_t j = 0; j <= lastSlot; ++j) {
            if (hD[static_cast<std::size_t>(j)] == 0 && hU[static_cast<std::size_t>(j)] == 0)
                ++silent;
        }
        lbCoupT.caption = intToStr(silent);
    }
}

void MainForm::rbKosClick(std::string_view sender) {
    if (sender == "rbKos") {
        traffic.unitText = "ko/s";
        traffic.unitFactor = 1;
    } else if (sender == "RadioButton2") {
        traffic.unitText = "kbps";
        traffic.unitFactor = 8;
    }
}

}  // namespace ulz
