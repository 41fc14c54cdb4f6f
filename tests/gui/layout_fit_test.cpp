// Every text of the windows fits the box the layout gives it, and no two
// visible controls of one parent cover each other, with the fonts the program
// asks for.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <type_traits>

#include "gui_fixture.h"
#include "ui/auth_window.h"
#include "ui/eliding_combo_box.h"
#include "ui/figure_label.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/opts_window.h"
#include "ui/result_window.h"

using ulz::test::GuiProgram;

namespace {

// Controls drawn on top of another on purpose: the graphs and their scale
// caption over their white frames, the rate line over its strip; and the
// borders that two neighbours share (the two groups, the graph frame and the
// strip under it).
const QSet<QPair<QString, QString>> kAllowedOverlaps = {
    {QStringLiteral("gpPing"), QStringLiteral("gpDebit")},
    {QStringLiteral("Shape2"), QStringLiteral("Shape3")},
    {QStringLiteral("Shape2"), QStringLiteral("lbTraffic")},
    {QStringLiteral("Shape1"), QStringLiteral("pingraph")},
    {QStringLiteral("Shape2"), QStringLiteral("trafgraph")},
    {QStringLiteral("Shape2"), QStringLiteral("Label23")},
    {QStringLiteral("trafgraph"), QStringLiteral("Label23")},
    {QStringLiteral("Shape3"), QStringLiteral("lbTraffic")},
};

// The narrowest a figure is drawn to fit its room: Liberation Sans Narrow,
// made for that, is 82 % of Liberation Sans.
constexpr qreal kNarrowest = 0.75;

bool overlapAllowed(const QString& a, const QString& b) {
    return kAllowedOverlaps.contains({a, b}) || kAllowedOverlaps.contains({b, a});
}

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// The width a text needs in a control, or -1 for a control that shows no text.
int neededWidth(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->wordWrap()) return -1;
        int widest = 0;
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        }
        return widest + label->contentsMargins().left() + label->contentsMargins().right() +
               2 * label->margin() + 2 * label->frameWidth();
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* b = static_cast<const QAbstractButton*>(w);
        return b->text().isEmpty() ? -1 : b->sizeHint().width();
    }
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        if (b->text().isEmpty()) return -1;
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
        return b->fontMetrics().horizontalAdvance(b->text()) + margin;
    }
    return -1;
}

// The row of a titled group's top frame line, as its style draws it: the
// first dark row, seen in the group's right quarter, clear of the title.
int frameLineOf(const QGroupBox* group) {
    QGroupBox empty(group->title());
    empty.setFont(group->font());
    empty.resize(group->size());
    const QImage picture = empty.grab().toImage();
    const int x = picture.width() * 3 / 4;
    const int background = qGray(picture.pixel(x, 0));
    for (int y = 1; y < picture.height(); ++y) {
        if (qGray(picture.pixel(x, y)) < background - 12) return y;
    }
    return -1;
}

// Pairs of visible controls of one parent that cover each other.
QStringList overlapsIn(QWidget* window) {
    QStringList overlaps;
    QList<QWidget*> parents{window};
    parents += window->findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        QList<QWidget*> children;
        for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (c->isVisibleTo(window) && !c->isWindow()) children << c;
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QWidget* a = children[i];
                const QWidget* b = children[j];
                if (!a->geometry().intersects(b->geometry())) continue;
                if (overlapAllowed(a->objectName(), b->objectName())) continue;
                overlaps
                    << QStringLiteral("%1: %2 and %3").arg(nameOf(window), nameOf(a), nameOf(b));
            }
        }
    }
    return overlaps;
}

}  // namespace

class LayoutFitTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

    QList<QWidget*> windows() const {
        // The history window is made at its first opening.
        program->windows->showHistory();
        return {ulz::ui::Form1, ulz::ui::Opts, ulz::ui::Result, ulz::ui::Auth,
                program->windows->history.get()};
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        // Interface lines as the Linux table writes them, the longest selected
        // (with no saved choice the third line is).
        program->interfaces.rows = {
            {"lo (boucle locale)", 0, 0, 1, "lo"},
            {"wlp2s0 (Wi-Fi)", 0, 0, 3, "wlp2s0"},
            {"enp0s31f6 (Ethernet, 52:54:00:12:34:56)", 0, 0, 2, "enp0s31f6"}};
        program->start();
        // A history with the widest lines its list and its state line show.
        program->app->services.readHistory = [now = program->clock.time] {
            ulz::HistoryRead read;
            read.exists = true;
            ulz::BenchRecord debit;
            debit.kind = ulz::BenchKind::Debit;
            debit.started = {now.unixMs - 3600000, 60};
            debit.scoreLine = -12345678;
            debit.scoreDebit = -12345678;
            ulz::BenchRecord ping;
            ping.started = debit.started;
            ping.scorePing = -1234567;
            read.view.benches = {debit, ping};
            read.view.monitor = {
                ulz::monitorRecord(debit.started, "perso.example.net", 300, 20, {20, 25})};
            return read;
        };
    }
    void cleanup() { program.reset(); }

    void theProgramsFontsAreInstalled() {
        const QStringList families = QFontDatabase::families();
        QVERIFY2(families.contains(QStringLiteral("Liberation Sans")),
                 "fonts-liberation is missing: run scripts/install-deps.sh");
        QVERIFY2(families.contains(QStringLiteral("DejaVu Sans")),
                 "fonts-dejavu-core is missing: run scripts/install-deps.sh");
        QCOMPARE(QFontInfo(ulz::ui::Form1->font()).family(), QStringLiteral("Liberation Sans"));
    }

    void everyTextFitsItsBox() {
        QStringList clipped;
        for (QWidget* window : windows()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(window)) continue;
                const int needed = neededWidth(w);
                if (needed > w->width()) {
                    clipped << QStringLiteral("%1/%2 needs %3 px, has %4")
                                   .arg(nameOf(window), nameOf(w))
                                   .arg(needed)
                                   .arg(w->width());
                }
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    }

    // A control placed past its parent's edge is cut off or not seen at all.
    void everyControlLiesInsideItsParent() {
        QStringList outside;
        for (QWidget* window : windows()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (!w->isVisibleTo(window) || w->isWindow() || w->objectName().isEmpty()) continue;
                const QWidget* parent = w->parentWidget();
                if (!parent->rect().contains(w->geometry())) {
                    outside << QStringLiteral("%1/%2 at %3,%4 %5x%6 in %7x%8")
                                   .arg(nameOf(window), nameOf(w))
                                   .arg(w->x())
                                   .arg(w->y())
                                   .arg(w->width())
                                   .arg(w->height())
                                   .arg(parent->width())
                                   .arg(parent->height());
                }
            }
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }

    // The interface line is wider than its box: the box shows the interface's
    // name and cuts the rest with an ellipsis inside its text field, and the
    // open list shows every line whole.
    void theInterfaceListKeepsItsLinesReadable() {
        ulz::ui::Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(ulz::ui::Form1));
        auto* box = ulz::test::widget<ulz::ui::ElidingComboBox>("cbIf");
        const QString line = QStringLiteral("enp0s31f6 (Ethernet, 52:54:00:12:34:56)");
        QCOMPARE(box->currentText(), line);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.currentText = box->currentText();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        QVERIFY(box->fontMetrics().horizontalAdvance(line) > field.width());
        const QString shown = box->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("enp0s31f6 ")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(box->fontMetrics().horizontalAdvance(shown) <= field.width());

        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0),
                 qPrintable(QStringLiteral("list %1 px, widest line %2 px")
                                .arg(list->viewport()->width())
                                .arg(list->sizeHintForColumn(0))));
        box->hidePopup();
    }

    void noTwoSiblingsOverlap() {
        QStringList overlaps;
        for (QWidget* window : windows()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            overlaps += overlapsIn(window);
        }
        QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QStringLiteral("; "))));
    }

    // The top frame line of a titled group runs under its title: a text of
    // the group's first row must start below it, not be crossed by it.
    void noTextCrossesItsGroupsFrame() {
        QStringList crossed;
        for (QWidget* window : windows()) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            for (QGroupBox* group : window->findChildren<QGroupBox*>()) {
                if (group->title().isEmpty() || !group->isVisibleTo(window)) continue;
                const int frameTop = frameLineOf(group);
                if (frameTop < 0) continue;  // a group drawn without a frame
                for (QLabel* label : group->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                    if (label->text().isEmpty()) continue;
                    const QFontMetrics m = label->fontMetrics();
                    // Labels centre their line vertically; the text's ink rises
                    // above the base line by its tight bounds ("[" above capitals).
                    const int baseLine =
                        label->y() + (label->height() - m.height()) / 2 + m.ascent();
                    const int inkTop = baseLine + m.tightBoundingRect(label->text()).top();
                    if (inkTop <= frameTop) {
                        crossed << QStringLiteral("%1/%2 (line at %3, text from %4)")
                                       .arg(nameOf(group), nameOf(label))
                                       .arg(frameTop)
                                       .arg(inkTop);
                    }
                }
            }
        }
        QVERIFY2(crossed.isEmpty(), qPrintable(crossed.join(QStringLiteral("; "))));
    }

    // The figures as a real line shows them, in both units: the widest of a
    // 2 Mbit/s line with its transfers in kbps, and its pings at their worst.
    void liveFiguresStayInTheirRows_data() {
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("ko/s") << QStringList{
            QStringLiteral("lbMoyd=243,38ko/s"), QStringLiteral("lbMoyu=30,79ko/s"),
            QStringLiteral("lbStabd=0,098"),     QStringLiteral("lbStabu=0,011"),
            QStringLiteral("lbPerfd=0,95"),      QStringLiteral("lbPerfu=1,28"),
            QStringLiteral("lbMaxd=620,8ko/s"),  QStringLiteral("lbMaxu=43,2ko/s"),
            QStringLiteral("lbFtp=240,28ko/s"),  QStringLiteral("lbFMoy=239,21ko/s"),
            QStringLiteral("lbFtpc=95,68%"),     QStringLiteral("lbLoss=-0,6"),
            QStringLiteral("lbCoupT=12"),        QStringLiteral("lbMoy=947,99ms"),
            QStringLiteral("lbAct=Timeout"),     QStringLiteral("lbPingZ=-1234pts")};
        QTest::newRow("kbps") << QStringList{
            QStringLiteral("lbMoyd=1963,12kbps"), QStringLiteral("lbMoyu=246,32kbps"),
            QStringLiteral("lbMaxd=4966,4kbps"),  QStringLiteral("lbMaxu=345,6kbps"),
            QStringLiteral("lbFtp=1922,24kbps"),  QStringLiteral("lbFMoy=1913,68kbps"),
            QStringLiteral("lbFtpc=95,68%"),      QStringLiteral("lbLoss=-0,6")};
        // A 10 Gbit/s line, measured against the default 512000 plan (the
        // widest shares and instabilities), at the first tick of a transfer
        // (the widest loss: the interface's average is still 0).
        QTest::newRow("10 Gbit/s ko/s") << QStringList{
            QStringLiteral("lbMoyd=1192092,89ko/s"),
            QStringLiteral("lbMoyu=1192092,89ko/s"),
            QStringLiteral("lbStabd=19073,486"),
            QStringLiteral("lbStabu=19073,486"),
            QStringLiteral("lbPerfd=9,98"),
            QStringLiteral("lbPerfu=9,98"),
            QStringLiteral("lbMaxd=1192092,8ko/s"),
            QStringLiteral("lbMaxu=1192092,8ko/s"),
            QStringLiteral("lbFtp=1220703,12ko/s"),
            QStringLiteral("lbFMoy=1220703,12ko/s"),
            QStringLiteral("lbFtpc=1953125%"),
            QStringLiteral("lbLoss=-122070311900"),
            QStringLiteral("lbCoupT=3600"),
            QStringLiteral("Label23=1220703,12ko/s"),
            QStringLiteral("lbTraffic=DL : 1220703,12ko/s (1953125%)  UL : 1220703,12ko/s "
                           "(1953125%)")};
        QTest::newRow("10 Gbit/s kbps") << QStringList{
            QStringLiteral("lbMoyd=9536743,12kbps"),
            QStringLiteral("lbMoyu=9536743,12kbps"),
            QStringLiteral("lbMaxd=9536742,4kbps"),
            QStringLiteral("lbMaxu=9536742,4kbps"),
            QStringLiteral("lbFtp=9765624,98kbps"),
            QStringLiteral("lbFMoy=9765624,96kbps"),
            QStringLiteral("lbFtpc=1953125%"),
            QStringLiteral("lbLoss=-976562495900"),
            QStringLiteral("Label23=9765624,96kbps"),
            QStringLiteral("lbTraffic=DL : 9765624,96kbps (1953125%)  UL : 9765624,96kbps "
                           "(1953125%)")};
    }
    void liveFiguresStayInTheirRows() {
        QFETCH(QStringList, captions);
        ulz::MainFormControls& form = program->app->Form1;
        for (const QString& c : captions) {
            const QString name = c.section(QLatin1Char('='), 0, 0);
            const std::string text = c.section(QLatin1Char('='), 1).toStdString();
            form.forEachControl([&](const char* control, auto& model) {
                if constexpr (std::is_same_v<std::decay_t<decltype(model)>, ulz::Label>) {
                    if (name == QLatin1String(control)) model.caption = text;
                }
            });
        }
        program->windows->syncAll();
        QWidget* window = ulz::ui::Form1;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QStringList faults = overlapsIn(window);
        // A figure reaching past its group's frame on the right is cut there.
        for (const QString& c : captions) {
            const auto* label = window->findChild<QLabel*>(c.section(QLatin1Char('='), 0, 0));
            QVERIFY(label);
            QCOMPARE(label->text(), c.section(QLatin1Char('='), 1));
            // The group's last column holds its frame line.
            if (label->geometry().right() >= label->parentWidget()->rect().right()) {
                faults
                    << QStringLiteral("%1 (%2) leaves its group").arg(nameOf(label), label->text());
            }
            // A figure wider than its room is narrowed into it, every digit
            // shown, but not so much that it stops being easy to read.
            const auto* figure = qobject_cast<const ulz::ui::FigureLabel*>(label);
            QVERIFY(figure);
            const qreal drawn =
                figure->fontMetrics().horizontalAdvance(label->text()) * figure->squeeze();
            qInfo("%s: %s in %d px, narrowed to %.0f %%", qPrintable(nameOf(label)),
                  qPrintable(label->text()), label->width(), figure->squeeze() * 100);
            if (drawn > label->contentsRect().width() + 1) {
                faults << QStringLiteral("%1 (%2) is cut").arg(nameOf(label), label->text());
            }
            if (figure->squeeze() < kNarrowest) {
                faults << QStringLiteral("%1 (%2) narrowed to %3 %")
                              .arg(nameOf(label), label->text())
                              .arg(qRound(figure->squeeze() * 100));
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(LayoutFitTest)
#include "layout_fit_test.moc"
