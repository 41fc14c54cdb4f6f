// What a change repaints in the real main window (offscreen): a new figure
// or a new graph picture repaints its own widget, not the group box under it
// nor the rest of the window; and the group boxes that paint from a cached
// picture look exactly like Qt's own, before and after they change.
#include <QApplication>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QSet>
#include <QTest>
#include <QtMath>
#include <cstdlib>
#include <optional>

#include "gui_fixture.h"
#include "ui/cached_group_box.h"
#include "ui/figure_label.h"
#include "ui/main_window.h"
#include "ui/widget_factory.h"

using ulz::test::GuiProgram;

namespace {

QSet<QString> names(std::initializer_list<const char*> list) {
    QSet<QString> set;
    for (const char* name : list) set.insert(QString::fromLatin1(name));
    return set;
}

// The names of the widgets that receive a paint event while it is installed,
// and what each was asked to paint.
class PaintRecorder : public QObject {
public:
    PaintRecorder() { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            painted.insert(o->objectName());
            regions[o->objectName()] += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
    QSet<QString> painted;
    QHash<QString, QRegion> regions;
};

// The pixels of two widgets that differ by more than the rounding of the
// blending (the cached picture is composed in another order); a stale title
// or state differs by far more.
int differingPixels(QWidget& a, QWidget& b) {
    const QImage x = a.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage y = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size()) return -1;
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

class PaintingTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<GuiProgram> program;

    ulz::MainForm& form() { return program->app->Form1; }

    // Mirrors the models, then lets the window paint what that invalidated.
    QSet<QString> paintedBySync(QHash<QString, QRegion>* regions = nullptr) {
        PaintRecorder recorder;
        ulz::ui::Form1->sync();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (regions) *regions = recorder.regions;
        return recorder.painted;
    }

private Q_SLOTS:
    void init() {
        program = std::make_unique<GuiProgram>();
        program->start();
        ulz::ui::Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(ulz::ui::Form1));
        form().lbMoyd.caption = "298,78ko/s";
        paintedBySync();
    }
    void cleanup() { program.reset(); }

    void aChangeRepaintsOnlyItsWidget_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QSet<QString>>("expected");
        const QSet<QString> nothing;
        // Digits share one width: the label keeps its size.
        QTest::newRow("figure of the same width")
            << QStringLiteral("sameWidth") << names({"lbMoyd"});
        QTest::newRow("figure grown") << QStringLiteral("wider") << names({"lbMoyd"});
        QTest::newRow("the same figure again") << QStringLiteral("same") << nothing;
        // The scale caption lies over the graph: it is drawn again on the new picture.
        QTest::newRow("graph picture")
            << QStringLiteral("graph") << names({"trafgraph", "Label23"});
    }
    void aChangeRepaintsOnlyItsWidget() {
        QFETCH(QString, change);
        QFETCH(QSet<QString>, expected);
        if (change == QLatin1String("sameWidth")) form().lbMoyd.caption = "301,25ko/s";
        if (change == QLatin1String("wider")) form().lbMoyd.caption = "1298,78ko/s";
        if (change == QLatin1String("graph")) {
            form().trafgraph.setPenColor({0, 206, 0});
            form().trafgraph.moveTo(10, 118);
            form().trafgraph.lineTo(10, 60);
        }
        QCOMPARE(paintedBySync(), expected);
    }

    // A narrower figure leaves a strip that the group box paints, and only
    // that strip; the rest of the window stays as it is.
    void aNarrowerFigureRepaintsTheStripItLeaves() {
        auto* label = ulz::test::widget<QLabel>("lbMoyd");
        const QRect before = label->geometry();
        form().lbMoyd.caption = "8,5ko/s";
        QHash<QString, QRegion> regions;
        const QSet<QString> painted = paintedBySync(&regions);
        QVERIFY(label->width() < before.width());
        QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("GroupBox3"));
        QCOMPARE(regions.value(QStringLiteral("GroupBox3")),
                 QRegion(before) - QRegion(label->geometry()));
        const QSet<QString> allowed = names({"lbMoyd", "GroupBox3"});
        QVERIFY2((painted - allowed).isEmpty(),
                 qPrintable(QStringList((painted - allowed).values()).join(QLatin1Char(' '))));
        QVERIFY(painted.contains(QStringLiteral("lbMoyd")));
    }

    void cachedGroupBoxLooksLikeQGroupBox_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("as built") << QStringLiteral("");
        QTest::newRow("new title") << QStringLiteral("title");
        QTest::newRow("disabled") << QStringLiteral("disable");
        QTest::newRow("resized") << QStringLiteral("resize");
        QTest::newRow("bold font") << QStringLiteral("font");
    }
    // The throughput benchmark disables the ping group and draws its latency
    // probes on the ping graph: they keep the colours of the statistics test.
    void aGraphInADisabledGroupKeepsItsColours() {
        form().gpPing.enabled = false;
        form().ping.graphScale = 1.0f;
        form().ping.pingSamples.fill(40);  // a green bar in every column
        form().tmGraphTimer();
        paintedBySync();
        auto* graph = ulz::ui::Form1->findChild<QLabel*>(QStringLiteral("pingraph"));
        QVERIFY(graph);
        QVERIFY(!graph->isEnabled());
        const QImage picture = graph->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb bar = picture.pixel(200, picture.height() - 5);
        QCOMPARE(QColor(bar), QColor(0, 128, 0));
    }

    void cachedGroupBoxLooksLikeQGroupBox() {
        QFETCH(QString, change);
        QWidget window;
        window.setFont(ulz::ui::programFont());
        QGroupBox plain(&window);
        ulz::ui::CachedGroupBox cached(&window);
        const QList<QGroupBox*> boxes{&plain, &cached};
        for (QGroupBox* box : boxes) {
            box->setTitle(QStringLiteral("Statistiques débit"));
            box->setGeometry(0, 0, 193, 120);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Painted once before the change, so a stale picture would show.
        QCOMPARE(differingPixels(cached, plain), 0);
        for (QGroupBox* box : boxes) {
            if (change == QLatin1String("title"))
                box->setTitle(QStringLiteral("Statistiques ping"));
            if (change == QLatin1String("disable")) box->setEnabled(false);
            if (change == QLatin1String("resize")) box->resize(150, 90);
            if (change == QLatin1String("font")) {
                QFont f = box->font();
                f.setBold(true);
                box->setFont(f);
            }
        }
        QCOMPARE(differingPixels(cached, plain), 0);
    }

    // A figure draws its text as QLabel does.
    void figureLabelLooksLikeQLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::newRow("rate") << QStringLiteral("298,78ko/s") << QString();
        QTest::newRow("accents") << QStringLiteral("Débit : 12,5%") << QString();
        QTest::newRow("red") << QStringLiteral("1230pts") << QStringLiteral("red");
        QTest::newRow("disabled") << QStringLiteral("0,787") << QStringLiteral("disabled");
        QTest::newRow("bold") << QStringLiteral("1230pts") << QStringLiteral("bold");
        // Characters outside Latin-1 go through Qt's own layout.
        QTest::newRow("euro") << QStringLiteral("12,5 € / 3 …") << QString();
        QTest::newRow("possible ligature") << QStringLiteral("fichier ffl") << QString();
        QTest::newRow("kerned pairs") << QStringLiteral("N/A AV To 1 A") << QString();
    }
    void figureLabelLooksLikeQLabel() {
        QFETCH(QString, text);
        QFETCH(QString, state);
        QWidget window;
        window.setFont(ulz::ui::programFont());
        QLabel plain(&window);
        ulz::ui::FigureLabel figure(&window);
        plain.setAutoFillBackground(true);
        const QList<QLabel*> labels{&plain, &figure};
        for (QLabel* label : labels) {
            label->setText(text);
            if (state == QLatin1String("red")) {
                QPalette p;
                p.setColor(QPalette::WindowText, Qt::red);
                label->setPalette(p);
            }
            if (state == QLatin1String("disabled")) label->setEnabled(false);
            if (state == QLatin1String("bold")) {
                QFont f = label->font();
                f.setBold(true);
                label->setFont(f);
            }
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (QLabel* label : labels) label->setGeometry(0, 0, plain.sizeHint().width(), 13);
        QCOMPARE(differingPixels(figure, plain), 0);
        // It measures its text as Qt lays it out, so an auto-size figure gets
        // the width of a plain label with that text.
        const qreal advance = QFontMetricsF(plain.font(), &plain).horizontalAdvance(text);
        QCOMPARE(figure.textWidth(), std::optional<int>(qCeil(advance)));
    }

    // The rate line and the graph's scale are figures drawn over what lies
    // under them, centred or not, in the fonts the window gives them.
    void transparentFigureLooksLikeQLabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("centred");
        QTest::newRow("rate line")
            << QStringLiteral("DL : 49,88ko/s (79,8%)  UL : 48,34ko/s (309,3%)") << true;
        QTest::newRow("scale") << QStringLiteral("67,56ko/s") << false;
    }
    void transparentFigureLooksLikeQLabel() {
        QFETCH(QString, text);
        QFETCH(bool, centred);
        QWidget window;
        window.setFont(ulz::ui::programFont());
        QPalette white;
        white.setColor(QPalette::Window, Qt::white);
        window.setPalette(white);
        window.setAutoFillBackground(true);
        QLabel plain(&window);
        ulz::ui::FigureLabel figure(&window, ulz::ui::FigureLabel::Background::Transparent);
        for (QLabel* label : {&plain, static_cast<QLabel*>(&figure)}) {
            if (centred) {
                label->setFont(ulz::ui::logoFont(QStringLiteral("Arial"), 13, false, false));
                label->setAlignment(Qt::AlignCenter);
            }
            label->setText(text);
            label->setGeometry(0, 0, 377, 17);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(differingPixels(figure, plain), 0);
    }
};

QTEST_MAIN(PaintingTest)
#include "painting_test.moc"
