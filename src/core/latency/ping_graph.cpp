// The ping graph: one bar per column, newest sample at the right edge.
#include <array>

#include "core/common/fixed_arith.h"
#include "core/main_form.h"

namespace ulz {
namespace {

constexpr Rgb kYellow{255, 255, 0};
constexpr int kColumns = 400;

}  // namespace

// Redraws whichever sample buffer owns the graph, so slider changes take effect on either test's
// graph at once.
void MainForm::tmGraphTimer() {
    // The throughput benchmark's probes, while they are on the graph.
    if (loaded.onGraph) {
        drawPingGraph(loaded.graphSamples, loaded.graphScale);
    } else {
        drawPingGraph(ping.pingSamples, ping.graphScale);
    }
}

void MainForm::drawPingGraph(const std::array<std::int32_t, kPingBufferSize>& samples,
                             float scale) {
    const int w = pingraph.width();
    const int h = pingraph.height();
    // Samples averaged into each column, rounded down: a slider position of 800 on a 400-pixel
    // graph gives 2, so column i averages samples 2i and 2i+1; a position below the width gives 0
    // and every column draws as zero.
    const int ratio = tbHech.position / w;

    std::array<std::int32_t, kColumns> columns{};
    for (int i = 0; i < kColumns; ++i) {
        std::int64_t sum = 0;
        for (int k = i * ratio; k < i * ratio + ratio; ++k)
            sum += samples[static_cast<std::size_t>(k)];
        columns[static_cast<std::size_t>(i)] =
            ratio > 0 ? static_cast<std::int32_t>(sum / ratio) : 0;
    }

    for (int i = 0; i < kColumns; ++i) {
        // Column 0 holds the newest samples and goes at the right edge, older ones further left.
        const int x = w - 1 - i;
        const std::int32_t c = columns[static_cast<std::size_t>(i)];
        pingraph.setPenColor(c <= 50 ? kGreen : c <= 100 ? kYellow : kRed);
        const std::int32_t y = truncateToInt32(heightMinusScaled(h, c, scale));
        pingraph.moveTo(x, h);
        pingraph.lineTo(x, y);
        // Painting the rest of the column up past the top in the background colour erases the
        // previous bar.
        pingraph.setPenColor(shape1Brush);
        pingraph.lineTo(x, -1);
    }
}

void MainForm::tbEchChange() {
    // The scale maps position × 10 ms to the full height: at height 100 and position 10, a 100 ms
    // sample reaches the top.
    ping.graphScale = static_cast<float>((pingraph.height() + 0.0) / (tbEch.position * 10 + 0.0));
    loaded.graphScale = ping.graphScale;
    tmGraphTimer();
}

void MainForm::tbHechChange() {
    tmGraphTimer();
}

}  // namespace ulz
