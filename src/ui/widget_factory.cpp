#include "ui/widget_factory.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include "ui/accessible_combo_box.h"
#include "ui/cached_group_box.h"
#include "ui/eliding_combo_box.h"
#include "ui/figure_label.h"

namespace ulz::ui {
namespace {

// A graph keeps its colours in a disabled group: the throughput benchmark
// disables the ping group's controls but draws its latency probes on the
// ping graph, which a greyed picture would hide. (QLabel would draw a
// disabled pixmap through the style's greying.)
class GraphLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        const QPixmap picture = pixmap();
        if (picture.isNull()) return;
        QPainter painter(this);
        painter.drawPixmap(contentsRect().topLeft(), picture);
    }
};

template <class W>
W* named(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    if (width < 0 || height < 0) {
        w->adjustSize();
        if (width < 0) width = w->width();
        if (height < 0) height = w->height();
    }
    w->setGeometry(x, y, width, height);
    return w;
}

// A font of the family the windows were drawn for, falling back on the
// family installed by scripts/install-deps.sh whose glyph widths come closest,
// so that every text keeps the width the layout gives it: Liberation Sans has
// Arial's advance widths, and at 11 px comes close to MS Sans Serif's 8-point
// glyphs; DejaVu Sans, drawn from Bitstream Vera, is close to Verdana.
// Without them, fontconfig would fall back on a wider sans serif.
// A family that is not installed is not asked for at all: looking for it
// first makes Qt go through fontconfig's fallbacks for every font the
// windows use, a fifth of the program's start-up.
QFont fontOf(const QString& family) {
    static const QHash<QString, QString> kStandIns = {
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")},
    };
    // The families of the installed fonts themselves, not fontconfig's
    // aliases (which name Arial on a machine that only has its stand-in).
    static const QStringList kInstalled = QFontDatabase::families();
    QFont f;
    if (kInstalled.contains(family, Qt::CaseInsensitive)) {
        f.setFamilies({family});
    } else {
        f.setFamilies({kStandIns.value(family, family)});
    }
    return f;
}

}  // namespace

QFont programFont() {
    QFont f = fontOf(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

QFont logoFont(const QString& family, int pixelHeight, bool bold, bool italic) {
    QFont f = fontOf(family);
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w,
                  int h) {
    auto* label = named(new QLabel(text, parent), name, x, y, w, h);
    // A label placed without a width sizes itself to its text, now and at
    // every later change of it (ControlBinder keeps it so).
    if (w < 0) label->setProperty(kAutoSizeProperty, true);
    return label;
}

QLabel* makeFigure(QWidget* parent, const char* name, int x, int y) {
    auto* label = named(new FigureLabel(parent), name, x, y, -1, 13);
    label->setProperty(kAutoSizeProperty, true);
    return label;
}

QLabel* makeGraph(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* graph = named(new GraphLabel(parent), name, x, y, w, h);
    QPalette p = graph->palette();
    p.setColor(QPalette::Window, Qt::white);
    graph->setPalette(p);
    graph->setAutoFillBackground(true);
    return graph;
}

QPushButton* makeButton(QWidget* parent, const char* name, int x, int y, int w, int h, bool bold) {
    auto* b = named(new QPushButton(parent), name, x, y, w, h);
    if (bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    return b;
}

QPushButton* makeHelpButton(QWidget* parent, const char* name, int x, int y,
                            const QString& subject) {
    auto* b = named(new QPushButton(parent), name, x, y, 25, 25);
    b->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    b->setIconSize(QSize(16, 15));
    b->setToolTip(QStringLiteral("Aide"));
    // A glyph says nothing to a screen reader, nor does the tool tip, which
    // would otherwise be read as the description.
    b->setAccessibleName(QStringLiteral("Aide : ") + subject);
    b->setAccessibleDescription(QStringLiteral("Ouvre un message d'aide"));
    return b;
}

QComboBox* makeCombo(QWidget* parent, const char* name, bool editable, int x, int y, int w) {
    installComboBoxAccessibility();
    QComboBox* c = editable ? new QComboBox(parent) : new ElidingComboBox(parent);
    c->setEditable(editable);
    if (editable) c->setInsertPolicy(QComboBox::NoInsert);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return named(c, name, x, y, w, 21);
}

QSlider* makeTrackBar(QWidget* parent, const char* name, int tickInterval,
                      QSlider::TickPosition ticks, int x, int y, int w, int h) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setTickInterval(tickInterval);
    s->setTickPosition(ticks);
    return named(s, name, x, y, w, h);
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, int x, int y) {
    auto* box = named(new QCheckBox(parent), name, x, y, 100, 17);
    box->setProperty(kAutoSizeProperty, true);
    return box;
}

QRadioButton* makeRadio(QWidget* parent, const char* name, int x, int y) {
    auto* radio = named(new QRadioButton(parent), name, x, y, 55, 17);
    radio->setProperty(kAutoSizeProperty, true);
    return radio;
}

void nameAfterLabel(QLabel* label, QWidget* control, const QString& twin) {
    QString name = label->text().trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    name = name.trimmed();
    if (!twin.isEmpty()) {
        name += QLatin1Char(' ') + twin;
        label->setAccessibleName(name);
    }
    label->setBuddy(control);
    control->setAccessibleName(name);
    if (auto* list = qobject_cast<QComboBox*>(control); list && list->lineEdit()) {
        list->lineEdit()->setAccessibleName(name);
    }
}

QGroupBox* makeGroup(QWidget* parent, const char* name, int x, int y, int w, int h) {
    return named(new CachedGroupBox(parent), name, x, y, w, h);
}

QFrame* makeShape(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* f = named(new QFrame(parent), name, x, y, w, h);
    f->setFrameShape(QFrame::Box);
    f->setLineWidth(1);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    f->setPalette(p);
    return f;
}

QTimer* makeTimer(QObject* parent, const char* name) {
    auto* t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    // The figures assume that a tick lasts exactly its interval.
    t->setTimerType(Qt::PreciseTimer);
    return t;
}

void makeLogo(QWidget* parent) {
    auto* ulvek = makeLabel(parent, "Label9", QStringLiteral("Ulvek"), 4, 2, -1, 55);
    ulvek->setFont(logoFont(QStringLiteral("Arial"), 48, true, true));
    ulvek->adjustSize();
    ulvek->setFixedHeight(55);
    QPalette p = ulvek->palette();
    p.setColor(QPalette::WindowText, QColor(17, 152, 255));
    ulvek->setPalette(p);

    auto* lineZelk =
        makeLabel(parent, "Label10", QStringLiteral("LineZelk"), ulvek->x() + ulvek->width(), 12);
    lineZelk->setFont(logoFont(QStringLiteral("Arial"), 37, false, false));
    lineZelk->adjustSize();

    auto* year = makeLabel(parent, "Label11", QStringLiteral("2002"),
                           lineZelk->x() + lineZelk->width() + 6, 16);
    year->setFont(logoFont(QStringLiteral("Verdana"), 32, true, false));
    year->adjustSize();
    p = year->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    year->setPalette(p);
}

}  // namespace ulz::ui
