/*
 * Drives the history window. It keeps the whole history read by refresh, plus the span, and
 * recomputes the shown records, axis range, plots and list rows in select whenever either of them
 * changes. showBench copies a shown benchmark's recorded report into the results window. The
 * exports save the shown records, not the whole history, to a path the user chooses.
 */
#include "core/records/history_page.h"

#include <optional>

#include "core/app.h"
#include "core/common/time_text.h"

namespace ulz {

void HistoryPage::refresh() {
    HistoryRead read;
    // Without a reader service, read stays at its defaults: exists is false, so the page shows the
    // no-history line and an empty view.
    if (app_.services.readHistory) read = app_.services.readHistory();
    all_ = std::move(read.view);
    // A missing history is reported first, then damage with a count of what was read, then the
    // store's own message.
    if (!read.exists) {
        message_ = kNoHistoryYet;
    } else if (!read.damage.empty()) {
        // What could be read is shown, and said to be only part of it.
        message_ = "L'historique est endommagé : seuls " + std::to_string(all_.benches.size()) +
                   " benchmark(s) et " + std::to_string(all_.monitor.size()) +
                   " relevé(s) de surveillance ont pu être lus. " + read.damage;
    } else {
        message_ = read.message;
    }
    // select runs so the shown records follow the history just read.
    select();
}

void HistoryPage::setSpan(HistorySpan span) {
    span_ = span;
    select();
}

void HistoryPage::select() {
    // The time is read once, so the filter and the range use the same instant.
    const std::int64_t now = app_.services.clock.now().unixMs;
    shown_ = historyWithin(all_, span_, now);
    range_ = historyRange(shown_, span_, now);
    plots_ = historyPlots(shown_);
    rows_.clear();
    rows_.reserve(shown_.benches.size());
    for (const BenchRecord& b : shown_.benches) rows_.push_back(benchRow(b));
}

void HistoryPage::showBench(std::size_t row) {
    // A row outside the shown benchmarks is ignored.
    if (row >= shown_.benches.size()) return;
    const BenchRecord& b = shown_.benches[row];
    ResultForm& result = app_.Result;
    result.ClearReport();
    // The report as recorded, one memo line per line; a report ends with its LF.
    std::size_t at = 0;
    while (at < b.report.size()) {
        const std::size_t end = b.report.find('\n', at);
        // When no LF remains, the substring runs to the end. A trailing LF therefore adds no empty
        // memo line.
        result.Memo.lines.push_back(b.report.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // The button is enabled only when the report had at least one line.
    result.Button1.enabled = !result.Memo.lines.empty();
    result.SetScoreText(benchScoreCaption(b));
    result.ShowResults();
}

void HistoryPage::exportCsv() {
    save("Exporter l'historique", ".csv", "Tableur CSV (*.csv)", historyCsv(shown_));
}

void HistoryPage::exportJson() {
    save("Exporter l'historique", ".json", "JSON (*.json)", historyJson(shown_));
}

void HistoryPage::save(const char* title, const char* extension, const char* filter,
                       const std::string& text) {
    Messages& messages = app_.services.messages;
    const std::string name = "historique-" + fileNameStamp(app_.services.clock.now()) + extension;
    const std::optional<std::string> path = messages.askSavePath({title, name, filter});
    // Cancelling, or giving an empty path, writes nothing.
    if (!path || path->empty()) return;
    const WriteFailure failure = app_.services.writer.write(*path, text);
    // Only a failed write shows a message; a successful one says nothing.
    if (failure != WriteFailure::None) messages.showError(writeFailureMessage(*path, failure));
}

}  // namespace ulz
