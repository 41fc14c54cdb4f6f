#include "ui/main_window.h"

#include "ui/figure_label.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>

#include "ui/program_windows.h"
#include "ui/widget_factory.h"

namespace ulz::ui {
namespace {

constexpr int kClientWidth = 785;
constexpr int kClientHeight = 377;

// What a screen reader adds after the names of the graphs' scales: the end
// labels under the horizontal ones are not tied to them.
const QString kSpanDescription = QStringLiteral("Durée affichée, de 1sec à 1heure");
const QString kManualScaleDescription = QStringLiteral("Echelle verticale manuelle");

// An "Auto" box is named after the scale it sets, its text first, so that
// the two boxes, one under each graph, are told apart.
void nameAutoScale(QCheckBox* box, const QString& graph) {
    box->setAccessibleName(QStringLiteral("Auto : échelle V ") + graph);
    box->setAccessibleDescription(QStringLiteral("Echelle verticale ajustée au maximum affiché"));
}

// A label beside a figure: caption on the left at x, figure at x + offset.
void figureRow(QWidget* parent, const char* captionName, const QString& caption,
               const char* figureName, int x, int y, int offset) {
    makeLabel(parent, captionName, caption, x, y);
    makeFigure(parent, figureName, x + offset, y);
}

}  // namespace

TForm1::TForm1(ProgramWindows& windows, MainForm& core) : windows_(windows), core_(core) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("UlvekLineZelk 2002"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(programFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    makeLogo(client);
    auto* year = client->findChild<QLabel*>(QStringLiteral("Label11"));
    makeLabel(client, "Label35", QStringLiteral("by Tovrin"), year->x() + 4,
              year->y() + year->height() + 2);

    buildPingGroup(client);
    buildDebitGroup(client);
    buildMenus();

    binder_ = std::make_unique<ControlBinder>(this, windows_);
    binder_->bind(core_, events());

    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

TForm1::~TForm1() = default;

void TForm1::buildPingGroup(QWidget* client) {
    QGroupBox* g = makeGroup(client, "gpPing", 0, 88, 393, 289);
    makeShape(g, "Shape1", 8, 16, 377, 121);
    makeGraph(g, "pingraph", 9, 17, 375, 119);

    makeButton(g, "Button1", 8, 142, 150, 25);
    makeHelpButton(g, "bitPing", 160, 142, QStringLiteral("test statistique"));
    makeButton(g, "Button2", 192, 142, 160, 25, true);
    makeHelpButton(g, "bitPZelk", 354, 142, QStringLiteral("PingZelk"));

    QLabel* label = makeLabel(g, "Label1", QStringLiteral("Hôte :"), 8, 176);
    nameAfterLabel(label, makeCombo(g, "host", true, 44, 172, 150));

    label = makeLabel(g, "Label13", QStringLiteral("Echelle H :"), 8, 202);
    QSlider* scale = makeTrackBar(g, "tbHech", 400, QSlider::TicksAbove, 62, 198, 132);
    nameAfterLabel(label, scale, QStringLiteral("ping"));
    scale->setAccessibleDescription(kSpanDescription);
    makeLabel(g, "Label14", QStringLiteral("1sec"), 64, 222);
    makeLabel(g, "Label15", QStringLiteral("1heure"), 160, 222);
    label = makeLabel(g, "Label12", QStringLiteral("Echelle V :"), 8, 244);
    scale = makeTrackBar(g, "tbEch", 10, QSlider::TicksBelow, 62, 240, 132);
    nameAfterLabel(label, scale, QStringLiteral("ping"));
    scale->setAccessibleDescription(kManualScaleDescription);
    nameAutoScale(makeCheckBox(g, "autoech", 62, 266), QStringLiteral("ping"));

    QGroupBox* panel = makeGroup(g, "panel", 200, 170, 185, 112);
    panel->setTitle(QStringLiteral("Statistiques ping"));
    // The first row starts below the frame line that runs under the title.
    figureRow(panel, "Label5", QStringLiteral("Min :"), "lbMin", 8, 18, 80);
    figureRow(panel, "Label6", QStringLiteral("Moy :"), "lbMoy", 8, 31, 80);
    figureRow(panel, "Label4", QStringLiteral("Max :"), "lbMax", 8, 44, 80);
    figureRow(panel, "Label3", QStringLiteral("Actuel :"), "lbAct", 8, 57, 80);
    figureRow(panel, "Label7", QStringLiteral("Echantillons :"), "lbEch", 8, 70, 80);
    figureRow(panel, "Label2", QStringLiteral("Coupure :"), "lbCoup", 8, 83, 80);
    figureRow(panel, "Label8", QStringLiteral("PingZelk : "), "lbPingZ", 8, 96, 80);
    for (const char* bold : {"Label8", "lbPingZ"}) {
        auto* l = panel->findChild<QLabel*>(QString::fromLatin1(bold));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->resize(l->sizeHint().width(), l->height());
    }
}

void TForm1::buildDebitGroup(QWidget* client) {
    QGroupBox* g = makeGroup(client, "gpDebit", 392, 0, 393, 377);
    makeShape(g, "Shape2", 8, 16, 377, 121);
    makeGraph(g, "trafgraph", 9, 17, 375, 119);
    // The scale and the rate line are rewritten every second over the graph
    // and the band of Shape3, which show through them.
    auto* scale = new FigureLabel(g, FigureLabel::Background::Transparent);
    scale->setObjectName(QStringLiteral("Label23"));
    // Room for a 10 Gbit/s tick in kbps ("9765625kbps"); wider ones are narrowed.
    scale->setGeometry(12, 19, 120, 13);
    scale->setAttribute(Qt::WA_TranslucentBackground);
    makeShape(g, "Shape3", 8, 136, 377, 17);
    // The rate line is centred in the band of Shape3 whatever its width.
    auto* traffic = new FigureLabel(g, FigureLabel::Background::Transparent);
    traffic->setObjectName(QStringLiteral("lbTraffic"));
    traffic->setGeometry(8, 136, 377, 17);
    traffic->setFont(logoFont(QStringLiteral("Arial"), 13, false, false));
    traffic->setAlignment(Qt::AlignCenter);

    // Wide enough for both states, "Test :" and "Stop :", up to the Download button.
    makeLabel(g, "lbTest", QStringLiteral("Test :"), 8, 162, 32, 13);
    makeButton(g, "Button5", 40, 158, 62, 23);
    makeButton(g, "Button7", 104, 158, 62, 23);
    makeHelpButton(g, "bitCharg", 168, 157, QStringLiteral("transferts de test"));
    QLabel* label = makeLabel(g, "Label17", QStringLiteral("Fichier :"), 8, 188);
    nameAfterLabel(label, makeCombo(g, "cbFic", false, 56, 184, 137));
    label = makeLabel(g, "Label16", QStringLiteral("Interface :"), 8, 212);
    nameAfterLabel(label, makeCombo(g, "cbIf", false, 64, 208, 129));
    makeButton(g, "Button3", 8, 234, 156, 25);
    makeHelpButton(g, "bitAna", 168, 234, QStringLiteral("analyse de la connexion"));
    makeButton(g, "Button4", 8, 262, 60, 25);
    makeHelpButton(g, "bitReset", 70, 262, QStringLiteral("remise à zéro"));
    makeCheckBox(g, "burst", 100, 266);
    makeButton(g, "Button6", 8, 290, 156, 25, true);
    makeHelpButton(g, "bitTBench", 168, 290, QStringLiteral("TrafficZelk"));
    label = makeLabel(g, "Label19", QStringLiteral("Echelle H :"), 8, 322);
    // Two track bars, their end labels between them, in the group's last 59 px.
    QSlider* track = makeTrackBar(g, "tbHechT", 400, QSlider::TicksAbove, 62, 318, 131, 22);
    nameAfterLabel(label, track, QStringLiteral("débit"));
    track->setAccessibleDescription(kSpanDescription);
    makeLabel(g, "Label20", QStringLiteral("1sec"), 64, 340);
    makeLabel(g, "Label21", QStringLiteral("1heure"), 160, 340);
    label = makeLabel(g, "Label22", QStringLiteral("Echelle V :"), 8, 358);
    track = makeTrackBar(g, "tbEchT", 300, QSlider::TicksBelow, 62, 355, 80, 22);
    nameAfterLabel(label, track, QStringLiteral("débit"));
    track->setAccessibleDescription(kManualScaleDescription);
    nameAutoScale(makeCheckBox(g, "autoechT", 146, 356), QStringLiteral("débit"));
    // Their texts alone ("ko/s", "kbps") do not say what they choose.
    for (QRadioButton* unit :
         {makeRadio(g, "rbKos", 200, 356), makeRadio(g, "RadioButton2", 260, 356)}) {
        unit->setAccessibleDescription(QStringLiteral("Unité des débits"));
    }

    // Up to gpDebit's right frame: the right column holds a rate in kbps
    // ("1963,12kbps") just after the widest caption, "Débit Max théorique (dl) :".
    QGroupBox* stats = makeGroup(g, "GroupBox3", 195, 156, 197, 196);
    stats->setTitle(QStringLiteral("Statistiques débit"));
    constexpr int kRightColumn = 132;
    struct Row {
        const char* captionName;
        const char* caption;
        const char* figure;
        const char* second;
        int firstX;  // of the figure, when a second one follows it in the right column
    };
    const Row rows[] = {
        {"Label24", "[DL] : Moyenne :", "lbMoyd", nullptr, 0},
        {"Label25", "[UL] : Moyenne :", "lbMoyu", nullptr, 0},
        {"Label26", "Instabilité :", "lbStabd", "lbStabu", 88},
        {"Label27", "Perfs burst : ", "lbPerfd", "lbPerfu", 88},
        {"Label28", "Débit Max théorique (dl) :", "lbMaxd", nullptr, 0},
        {"Label29", "Débit Max théorique (ul) :", "lbMaxu", nullptr, 0},
        {"Label30", "Coupures (s) :", "lbCoupT", nullptr, 0},
        {"Label31", "Débit FTP :", "lbFtp", nullptr, 0},
        // The FTP average, a rate, needs the room from its short caption on.
        {"Label32", "Moyenne :", "lbFMoy", "lbFtpc", 60},
        {"Label33", "Pertes (%) :", "lbLoss", nullptr, 0},
    };
    // A figure's room runs to the next figure of its row, or to the frame;
    // a fast line's figure (a 10 Gbit/s rate in kbps) is narrowed into it.
    const auto figure = [stats](const char* name, int x, int y, int right) {
        static_cast<FigureLabel*>(makeFigure(stats, name, x, y))->setRoom(right - x);
    };
    const int frame = stats->width() - 2;
    int y = 18;  // below the frame line under the title
    for (const Row& row : rows) {
        makeLabel(stats, row.captionName, QString::fromUtf8(row.caption), 6, y);
        if (row.second) {
            figure(row.figure, row.firstX, y, kRightColumn - 4);
            figure(row.second, kRightColumn, y, frame);
        } else {
            figure(row.figure, kRightColumn, y, frame);
        }
        y += 15;
    }
    makeHelpButton(stats, "bitExpl", 156, y, QStringLiteral("statistiques débit"));
}

void TForm1::buildMenus() {
    auto add = [](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* fichier = menuBar()->addMenu(QStringLiteral("Fichier"));
    fichier->setObjectName(QStringLiteral("Fichier"));
    add(fichier, "Exporterlesmesures1", QStringLiteral("Exporter les mesures…"));
    fichier->addSeparator();
    add(fichier, "Quitter1", QStringLiteral("Quitter"));
    QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
    options->setObjectName(QStringLiteral("Options1"));
    add(options, "Configurer1", QStringLiteral("Configurer"));
    QMenu* outils = menuBar()->addMenu(QStringLiteral("Outils"));
    outils->setObjectName(QStringLiteral("Outils1"));
    add(outils, "Vrfierauthenticit1", QStringLiteral("Vérifier authenticité"));
    add(outils, "Historique1", QStringLiteral("Historique"));
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->setObjectName(QStringLiteral("N2"));
    add(help, "N1", QStringLiteral("À propos"));

    makeTimer(this, "PingCollect");
    makeTimer(this, "tmGraph");
    makeTimer(this, "tmTraffCollect");
    makeTimer(this, "tmTGraph");
    makeTimer(this, "tmStartBench");
    makeTimer(this, "tmProbe");
}

// What each user action of the window runs. The lists, edits, track bars
// and boxes not named here only write their models.
EventTable<MainForm> TForm1::events() {
    // Download and Upload share one handler, which reads the direction from the sender.
    auto transfer = [](const char* sender) {
        return [sender](MainForm& form) { form.Button5Click(sender); };
    };
    auto unit = [](const char* sender) {
        return [sender](MainForm& form) { form.rbKosClick(sender); };
    };
    EventTable<MainForm> table = {
        {"Button1", &MainForm::Button1Click},
        {"Button2", &MainForm::Button2Click},
        {"Button3", &MainForm::Button3Click},
        {"Button4", &MainForm::Button4Click},
        {"Button5", transfer("Button5")},
        {"Button7", transfer("Button7")},
        {"Button6", &MainForm::Button6Click},
        {"host", &MainForm::hostChange},
        {"cbFic", &MainForm::cbFicChange},
        {"cbIf", &MainForm::cbIfChange},
        {"tbHech", &MainForm::tbHechChange},
        {"tbEch", &MainForm::tbEchChange},
        {"tbEchT", &MainForm::tbEchTChange},
        {"burst", &MainForm::burstClick},
        {"rbKos", unit("rbKos")},
        {"RadioButton2", unit("RadioButton2")},
        {"PingCollect", &MainForm::PingCollectTimer},
        {"tmGraph", &MainForm::tmGraphTimer},
        {"tmTraffCollect", &MainForm::tmTraffCollectTimer},
        {"tmTGraph", &MainForm::tmTGraphTimer},
        {"tmStartBench", &MainForm::tmStartBenchTimer},
        {"tmProbe", &MainForm::tmProbeTimer},
        // Quitting is closing the window, whose close event asks the core.
        {"Exporterlesmesures1", &MainForm::Exporterlesmesures1Click},
        {"Quitter1", [this](MainForm&) { close(); }},
        {"Configurer1", &MainForm::Configurer1Click},
        {"Vrfierauthenticit1", &MainForm::Vrfierauthenticit1Click},
        {"Historique1", [this](MainForm&) { windows_.showHistory(); }},
        {"N1", &MainForm::N1Click},
    };
    for (const char* help : kHelpButtons) {
        table.push_back({help, [help](MainForm& form) { form.bitPingClick(help); }});
    }
    return table;
}

void TForm1::sync() {
    binder_->sync(core_);
    if (isEnabled() != core_.window.enabled) setEnabled(core_.window.enabled);
    if (isVisible() != core_.window.visible) setVisible(core_.window.visible);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The core decides: its close handler hides the window through its state.
    windows_.run([this] { core_.FormClose(); });
    if (core_.window.visible) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    QCoreApplication::quit();
}

}  // namespace ulz::ui
