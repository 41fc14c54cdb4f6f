/*
 * Builds the history window and redraws it from the page the core keeps: a span list, refresh and
 * export buttons, a state line, three time charts (throughput and plan, scores, round trips per
 * host) and the list of benchmarks. Every user action goes through ProgramWindows::run to the
 * page, then draw() rebuilds the state line, all three charts and the list from the page's plots
 * and rows. Each redraw empties a chart and gives it fresh axes before its series are attached.
 * The round-trip chart is thinned to its width in pixels, so a resize that settles at a new width
 * redraws that chart alone, through a single-shot timer.
 */
#include "ui/history_window.h"

#include <QApplication>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QColor>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "core/app.h"
#include "ui/program_windows.h"
#include "ui/widget_factory.h"

namespace ulz::ui {

namespace {

// The colours of the two directions and of the hosts, told apart also in grey.
const QColor kDown(0x1f, 0x5f, 0xbf);
const QColor kUp(0xd9, 0x6c, 0x00);
const QColor kPing(0x2e, 0x8b, 0x2e);
const QColor kHosts[] = {QColor(0x1f, 0x5f, 0xbf), QColor(0x2e, 0x8b, 0x2e),
                         QColor(0x8e, 0x3c, 0xb5), QColor(0xb0, 0x7a, 0x00)};
const QColor kLoss(0xd0, 0x10, 0x10);

// The x value is the time in milliseconds since the epoch, the unit the QDateTimeAxis range is set
// in, so points and axis line up.
QList<QPointF> pointsOf(const PlotLine& line) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(line.size()));
    for (const PlotPoint& p : line) points.append(QPointF(static_cast<qreal>(p.unixMs), p.value));
    return points;
}

// A dashed line is always 1.5 wide whatever `width` says; `width` only sets the solid lines.
QLineSeries* lineSeries(const QString& name, const PlotLine& line, const QColor& colour,
                        bool dashed, bool marked, qreal width = 2.0) {
    auto* s = new QLineSeries;
    s->setName(name);
    s->replace(pointsOf(line));
    QPen pen(colour);
    pen.setWidthF(dashed ? 1.5 : width);
    if (dashed) pen.setStyle(Qt::DashLine);
    s->setPen(pen);
    // Benchmarks are few and far apart: each one is marked.
    s->setPointsVisible(marked);
    return s;
}

// The chart gets French number formatting and no animation, so a redraw shows the new series at
// once; the view takes the object name the window is looked up by.
QChartView* makeChartView(QWidget* parent, const char* name, const QString& accessibleName) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale(QLocale::French, QLocale::France));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setFont(parent->font());
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setAccessibleName(accessibleName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(170);
    return view;
}

// The time axis of the span: the dates in French, finer for a short span.
QDateTimeAxis* timeAxis(HistorySpan span, const TimeRange& range, const QFont& font) {
    auto* axis = new QDateTimeAxis;
    axis->setFormat(span == HistorySpan::Day || span == HistorySpan::Week
                        ? QStringLiteral("dd/MM HH:mm")
                        : (span == HistorySpan::Month ? QStringLiteral("dd/MM")
                                                      : QStringLiteral("dd/MM/yyyy")));
    // Seven ticks for a day, eight for every longer span.
    axis->setTickCount(span == HistorySpan::Day ? 7 : 8);
    axis->setRange(QDateTime::fromMSecsSinceEpoch(range.fromUnixMs),
                   QDateTime::fromMSecsSinceEpoch(range.toUnixMs));
    axis->setLabelsFont(font);
    return axis;
}

QValueAxis* valueAxis(const QString& title, const QFont& font) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    // Whole numbers only on the value axis.
    axis->setLabelFormat(QStringLiteral("%.0f"));
    axis->setLabelsFont(font);
    QFont titleFont = font;
    titleFont.setBold(true);
    axis->setTitleFont(titleFont);
    return axis;
}

// Empties a chart and gives it its axes; the caller adds the series.
void resetChart(QChart* chart, QDateTimeAxis* x, QValueAxis* y) {
    // removeAllSeries deletes the old series; removeAxis hands each axis back to the caller, so it
    // is deleted here before the new pair goes in.
    chart->removeAllSeries();
    for (QAbstractAxis* a : chart->axes()) {
        chart->removeAxis(a);
        delete a;
    }
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
}

// Attaches the series to every axis the chart holds, which after resetChart is exactly the new
// time and value axes; called before resetChart it would bind to the old ones.
void attach(QChart* chart, QAbstractSeries* s) {
    chart->addSeries(s);
    for (QAbstractAxis* a : chart->axes()) s->attachAxis(a);
}

// The value axis from 0 (or the lowest value below it) to a little above the highest.
void fitValues(QValueAxis* y, double low, double high) {
    // With no points low and high stay 0, so high becomes 1 and the range is 0 to 1.08 before nice
    // numbers; with low -5 and high 100 the range is -5 to 108.
    if (high <= low) high = low + 1;
    y->setRange(std::min(0.0, low), high * 1.08);
    y->applyNiceNumbers();
}

// Widens the running range; callers start it at 0 and 0, so the axis always includes zero.
void extend(double& low, double& high, const PlotLine& line) {
    for (const PlotPoint& p : line) {
        low = std::min(low, p.value);
        high = std::max(high, p.value);
    }
}

}  // namespace

// A top-level window with no parent, reaching the core through `windows` and the history page it
// builds over `app`.
THistory::THistory(ProgramWindows& windows, App& app)
    : QWidget(nullptr, Qt::Window), windows_(windows), page_(app) {
    setObjectName(QStringLiteral("Historique"));
    setWindowTitle(QStringLiteral("Historique"));
    setFont(programFont());

    auto* top = new QHBoxLayout;
    auto* spanLabel = new QLabel(QStringLiteral("Période :"), this);
    spanLabel->setObjectName(QStringLiteral("lbPeriode"));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("cbPeriode"));
    for (HistorySpan s : kHistorySpans) span_->addItem(QString::fromUtf8(historySpanCaption(s)));
    // The combo's index is the span's enum value, and chooseSpan maps an index back through
    // kHistorySpans, so the two must list spans in the same order. This runs before the signal is
    // connected, so it triggers no chooseSpan.
    span_->setCurrentIndex(static_cast<int>(page_.span()));
    nameAfterLabel(spanLabel, span_);
    auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    QPushButton* refreshButton = button("btActualiser", QStringLiteral("Actualiser"));
    QPushButton* csv = button("btCsv", QStringLiteral("Exporter en CSV…"));
    QPushButton* json = button("btJson", QStringLiteral("Exporter en JSON…"));
    top->addWidget(spanLabel);
    top->addWidget(span_);
    top->addWidget(refreshButton);
    top->addStretch(1);
    top->addWidget(csv);
    top->addWidget(json);

    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("lbEtat"));

    throughput_ = makeChartView(this, "chDebit", QStringLiteral("Débit FTP et forfait"));
    scores_ = makeChartView(this, "chScores", QStringLiteral("Scores"));
    roundTrips_ = makeChartView(this, "chPing", QStringLiteral("Aller-retour par hôte"));
    auto* charts = new QVBoxLayout;
    charts->addWidget(throughput_, 1);
    charts->addWidget(scores_, 1);
    charts->addWidget(roundTrips_, 1);

    auto* listLabel = new QLabel(QStringLiteral("Benchmarks :"), this);
    listLabel->setObjectName(QStringLiteral("lbBenchs"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lvBenchs"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Mesure"), QStringLiteral("Score")});
    list_->setToolTip(QStringLiteral("Double-clic ou Entrée : le rapport du benchmark"));
    list_->setAccessibleDescription(
        QStringLiteral("Entrée sur une ligne montre le rapport du benchmark"));
    nameAfterLabel(listLabel, list_);
    auto* side = new QVBoxLayout;
    side->addWidget(listLabel);
    side->addWidget(list_, 1);

    auto* body = new QHBoxLayout;
    body->addLayout(charts, 1);
    body->addLayout(side, 0);

    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(8, 8, 8, 8);
    all->addLayout(top);
    all->addWidget(state_);
    all->addLayout(body, 1);

    connect(span_, &QComboBox::currentIndexChanged, this, &THistory::chooseSpan);
    connect(refreshButton, &QPushButton::clicked, this, &THistory::refresh);
    // Exports and the report run through windows_.run, which shows an exception escaping the page
    // in the error box.
    connect(csv, &QPushButton::clicked, this,
            [this] { windows_.run([this] { page_.exportCsv(); }); });
    connect(json, &QPushButton::clicked, this,
            [this] { windows_.run([this] { page_.exportJson(); }); });
    connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // The row is the item's place among top-level items; fillList adds one item per page row
        // in order, so it indexes page_.rows() directly. An item not at top level gives -1 and is
        // ignored.
        const int row = list_->indexOfTopLevelItem(item);
        if (row < 0) return;
        windows_.run([this, row] { page_.showBench(static_cast<std::size_t>(row)); });
    });

    // A resize by hand sends many events: one redraw once it rests.
    redraw_ = new QTimer(this);
    // Each resize restarts the timer, so a drag redraws once, 150 ms after the last event, and
    // only if the width differs from the one drawn.
    redraw_->setSingleShot(true);
    redraw_->setInterval(150);
    connect(redraw_, &QTimer::timeout, this, [this] {
        if (roundTrips_->width() != drawnColumns_) drawRoundTrips();
    });

    // The default size is clipped to the primary screen's free area and centred on it: rect()
    // starts at the origin, so its centre is the offset of the top-left corner.
    resize(1120, 760);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        resize(std::min(width(), free.width()), std::min(height(), free.height()));
        move(free.center() - rect().center());
    }
}

THistory::~THistory() = default;

void THistory::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // drawnColumns_ is 0 until the first round-trip draw; before that there is nothing to redraw.
    if (drawnColumns_ != 0) redraw_->start();
}

// The window is redrawn after the page refresh whatever it ended in, so a message the page set
// shows in the state line.
void THistory::refresh() {
    windows_.run([this] { page_.refresh(); });
    draw();
}

void THistory::chooseSpan(int index) {
    // An index outside the span table (such as -1 for a cleared combo) changes nothing.
    if (index < 0 || index >= static_cast<int>(std::size(kHistorySpans))) return;
    windows_.run([this, index] { page_.setSpan(kHistorySpans[index]); });
    draw();
}

void THistory::draw() {
    const HistoryView& shown = page_.shown();
    QString state = QString::fromUtf8(page_.message());
    // With no message from the page, the state line counts benchmarks and monitoring readings of
    // the period.
    if (state.isEmpty()) {
        state = QStringLiteral("%1 benchmark(s), %2 relevé(s) de surveillance sur la période.")
                    .arg(shown.benches.size())
                    .arg(shown.monitor.size());
    }
    state_->setText(state);
    drawThroughput();
    drawScores();
    drawRoundTrips();
    fillList();
}

void THistory::drawThroughput() {
    const HistoryPlots& p = page_.plots();
    QChart* chart = throughput_->chart();
    QValueAxis* y = valueAxis(QStringLiteral("Débit (ko/s)"), font());
    resetChart(chart, timeAxis(page_.span(), page_.range(), font()), y);
    attach(chart, lineSeries(QStringLiteral("FTP descendant"), p.ftpDown, kDown, false, true));
    attach(chart, lineSeries(QStringLiteral("FTP remontant"), p.ftpUp, kUp, false, true));
    attach(chart, lineSeries(QStringLiteral("Forfait descendant"), p.planDown, kDown, true, false));
    attach(chart, lineSeries(QStringLiteral("Forfait remontant"), p.planUp, kUp, true, false));
    double low = 0, high = 0;
    // All four lines, measured and plan, widen the value axis, so a plan above every measurement
    // stays in view.
    for (const PlotLine* l : {&p.ftpDown, &p.ftpUp, &p.planDown, &p.planUp}) extend(low, high, *l);
    fitValues(y, low, high);
}

void THistory::drawScores() {
    const HistoryPlots& p = page_.plots();
    QChart* chart = scores_->chart();
    QValueAxis* y = valueAxis(QStringLiteral("Score"), font());
    resetChart(chart, timeAxis(page_.span(), page_.range(), font()), y);
    attach(chart, lineSeries(QStringLiteral("LineZelk"), p.lineZelk, kDown, false, true));
    attach(chart, lineSeries(QStringLiteral("DébitZelk"), p.debitZelk, kUp, false, true));
    attach(chart, lineSeries(QStringLiteral("PingZelk"), p.pingZelk, kPing, false, true));
    double low = 0, high = 0;
    for (const PlotLine* l : {&p.lineZelk, &p.debitZelk, &p.pingZelk}) extend(low, high, *l);
    fitValues(y, low, high);
}

void THistory::drawRoundTrips() {
    const HistoryPlots& p = page_.plots();
    QChart* chart = roundTrips_->chart();
    QValueAxis* y = valueAxis(QStringLiteral("Aller-retour (ms)"), font());
    resetChart(chart, timeAxis(page_.span(), page_.range(), font()), y);
    double low = 0, high = 0;
    std::size_t n = 0;
    // A point a pixel is all a plot can show of a long span.
    drawnColumns_ = roundTrips_->width();
    const int columns = std::max(drawnColumns_, 100);
    for (const HostPlot& whole : p.hosts) {
        const HostPlot h = thinnedHostPlot(whole, page_.range(), columns);
        // Colours cycle through four; a fifth host takes the first host's colour again.
        const QColor colour = kHosts[n++ % std::size(kHosts)];
        const QString host = QString::fromStdString(h.host);
        // The spread under the median: the band first, so the line lies on it.
        auto* upper = new QLineSeries;
        upper->replace(pointsOf(h.bandHigh));
        auto* lower = new QLineSeries;
        lower->replace(pointsOf(h.bandLow));
        // The area between the two lines; QAreaSeries draws the upper and lower bounds as given,
        // in that order.
        auto* band = new QAreaSeries(upper, lower);
        // The band does not own its two lines: they go with it.
        upper->setParent(band);
        lower->setParent(band);
        band->setName(host + QStringLiteral(" (10 à 90 %)"));
        QColor fill = colour;
        fill.setAlpha(60);
        band->setBrush(fill);
        band->setPen(Qt::NoPen);
        attach(chart, band);
        // The band takes the colour of its median: the legend names the median only.
        chart->legend()->markers(band).value(0)->setVisible(false);
        // Thin: a month of 5-minute medians makes a dense line.
        attach(chart, lineSeries(host + QStringLiteral(" (médiane)"), h.median, colour, false,
                                 false, 1.2));
        auto* losses = new QScatterSeries;
        losses->setName(QStringLiteral("Pertes ") + host);
        losses->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        losses->setMarkerSize(5);
        losses->setColor(kLoss);
        losses->setBorderColor(kLoss);
        losses->replace(pointsOf(h.losses));
        attach(chart, losses);
        // Every host's losses are red dots: one legend line, "Pertes", says so.
        QLegendMarker* lossMarker = chart->legend()->markers(losses).value(0);
        // n is already incremented, so only the first host's loss marker shows, labelled "Pertes"
        // for them all.
        lossMarker->setVisible(n == 1);
        lossMarker->setLabel(QStringLiteral("Pertes"));
        // Only band tops and medians widen the axis; losses and the band's lower edge do not, and
        // the low end stays at 0 unless one of these goes below it.
        extend(low, high, h.bandHigh);
        extend(low, high, h.median);
    }
    fitValues(y, low, high);
}

void THistory::fillList() {
    // clear() deletes the old items, so no item pointer outlives a redraw.
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const BenchRow& row : page_.rows()) {
        auto* item = new QTreeWidgetItem(QStringList{QString::fromUtf8(row.date),
                                                     QString::fromUtf8(row.kind),
                                                     QString::fromUtf8(row.score)});
        // A failed benchmark stands apart from those that measured the line.
        if (row.failed) {
            // All three columns (date, kind, score) take the colour.
            for (int c = 0; c < 3; ++c) item->setForeground(c, QColor(Qt::darkRed));
        }
        items.append(item);
    }
    list_->addTopLevelItems(items);
    for (int c = 0; c < 3; ++c) list_->resizeColumnToContents(c);
    // Wide enough for its columns, with room for the scroll bar.
    const int width = list_->header()->length() + 2 * list_->frameWidth() +
                      list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    list_->setMinimumWidth(std::max(width, 200));
    // The newest benchmark in sight.
    if (!items.isEmpty()) list_->scrollToItem(items.back());
}

}  // namespace ulz::ui
