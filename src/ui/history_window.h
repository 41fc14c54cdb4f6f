// The history window: the throughput, the scores and each host's round-trip
// times over a chosen span, drawn with Qt Charts, and the list of the span's
// benchmarks. It reads the history only; its behaviour is HistoryPage's.
#pragma once

#include <QWidget>

#include "core/records/history_page.h"

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QTimer;
class QTreeWidget;

namespace ulz::ui {

class ProgramWindows;

class THistory : public QWidget {
    Q_OBJECT
public:
    THistory(ProgramWindows& windows, App& app);
    ~THistory() override;

    // Reads the history anew and draws it.
    void refresh();
    HistoryPage& page() { return page_; }

protected:
    // The round trips are thinned to the plot's width: a new width redraws them.
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseSpan(int index);
    void draw();
    void drawThroughput();
    void drawScores();
    void drawRoundTrips();
    void fillList();

    ProgramWindows& windows_;
    HistoryPage page_;
    QComboBox* span_ = nullptr;
    QLabel* state_ = nullptr;
    QChartView* throughput_ = nullptr;
    QChartView* scores_ = nullptr;
    QChartView* roundTrips_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QTimer* redraw_ = nullptr;
    int drawnColumns_ = 0;
};

}  // namespace ulz::ui
