// The history window's behaviour: it reads the history without changing it,
// keeps the records of the chosen span, shows a recorded benchmark's report
// in the results window and saves what it shows as CSV or JSON.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/records/history_plots.h"

namespace ulz {

class App;

// The history as read from its store: `exists` is false when there is none
// yet; `message` says why a store that exists could not be read; `damage`
// why the reading stopped before the end, `view` holding what came before.
struct HistoryRead {
    bool exists = false;
    HistoryView view;
    std::string message;
    std::string damage;
};
using HistoryReader = std::function<HistoryRead()>;

inline constexpr const char* kNoHistoryYet =
    "Pas encore d'historique : chaque benchmark terminé et « ulz monitor » y ajoutent leurs "
    "mesures.";

class HistoryPage {
public:
    explicit HistoryPage(App& app) : app_(app) {}

    // Reads the history anew (when the window opens, and at each refresh)
    // and keeps the chosen span's records.
    void refresh();
    void setSpan(HistorySpan span);
    HistorySpan span() const { return span_; }

    // What the window shows: the span's records, their plots, the list of
    // their benchmarks (oldest first), and a line that says there is
    // nothing yet or why the history could not be read (empty otherwise).
    const HistoryView& shown() const { return shown_; }
    const HistoryPlots& plots() const { return plots_; }
    const std::vector<BenchRow>& rows() const { return rows_; }
    const std::string& message() const { return message_; }
    const TimeRange& range() const { return range_; }

    // Shows the report of the benchmark of that row in the results window.
    void showBench(std::size_t row);
    // Ask where, then save the shown records; a failure is shown.
    void exportCsv();
    void exportJson();

private:
    void select();
    void save(const char* title, const char* extension, const char* filter,
              const std::string& text);

    App& app_;
    HistorySpan span_ = HistorySpan::Week;
    HistoryView all_;
    HistoryView shown_;
    HistoryPlots plots_;
    std::vector<BenchRow> rows_;
    std::string message_;
    TimeRange range_;
};

}  // namespace ulz
