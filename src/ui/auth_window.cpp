#include "ui/auth_window.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "ui/line_edit.h"
#include "ui/widget_factory.h"

namespace ulz::ui {
namespace {

constexpr int kGroupWidth = 304;
constexpr int kGroupHeight = 120;

// One row of a check: a caption, the edit, and the unit printed after the figure.
struct Field {
    const char* label;
    const char* caption;
    const char* edit;
    int editWidth;
    const char* unitLabel;  // nullptr: no unit
    const char* unit;
    // For a screen reader: what follows a caption that both checks show
    // ("Score"), and what the edit expects beyond its caption; nullptr: nothing.
    const char* twin = nullptr;
    const char* hint = nullptr;
};

// Two columns of three rows. Each column's edits line up after its widest
// label, so the captions fit whatever the font; returns the width the rows need.
int layOut(QWidget* group, const Field (&fields)[6]) {
    int x = 8;
    for (int column = 0; column < 2; ++column) {
        const Field* rows = fields + 3 * column;
        QLabel* labels[3];
        int labelWidth = 0;
        for (int row = 0; row < 3; ++row) {
            labels[row] = makeLabel(group, rows[row].label, QString::fromUtf8(rows[row].caption), x,
                                    20 + 24 * row);
            labelWidth = std::max(labelWidth, labels[row]->width());
        }
        const int editX = x + labelWidth + 4;
        int end = editX;
        for (int row = 0; row < 3; ++row) {
            const Field& f = rows[row];
            const int y = labels[row]->y();
            QLineEdit* edit = makeEdit(group, f.edit, editX, y - 4, f.editWidth);
            nameAfterLabel(labels[row], edit, f.twin ? QString::fromUtf8(f.twin) : QString());
            if (f.hint) edit->setAccessibleDescription(QString::fromUtf8(f.hint));
            end = std::max(end, editX + f.editWidth);
            if (f.unitLabel) {
                QLabel* unit = makeLabel(group, f.unitLabel, QString::fromUtf8(f.unit),
                                         editX + f.editWidth + 4, y);
                end = std::max(end, unit->x() + unit->width());
            }
        }
        x = end + 10;
    }
    return x - 2;
}

}  // namespace

TAuth::TAuth(ProgramWindows& windows, AuthForm& core)
    // Twice the height of one check: the throughput check sits below the ping check.
    : ToolWindow(windows, core.window, "Auth", QStringLiteral("Vérification d'authenticité"),
                 kGroupWidth, 2 * kGroupHeight),
      core_(core) {
    // The design's width, or more when the font's captions need it.
    const int width = std::max({kGroupWidth, buildPingGroup(), buildDebitGroup()});
    setFixedSize(width, 2 * kGroupHeight);
    for (const char* name : {"GroupBox1", "GroupBox2"}) {
        auto* group = findChild<QGroupBox*>(QString::fromLatin1(name));
        group->resize(width, kGroupHeight);
        // The button sits centred below the rows.
        auto* button = group->findChild<QPushButton*>();
        button->move((width - button->width()) / 2, button->y());
    }
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    finishBuild();
    // The edits only write their models, which the checks read.
    binder_->bind(core_, EventTable<AuthForm>{
                             {"Button1", &AuthForm::Button1Click},
                             {"Button2", &AuthForm::Button2Click},
                         });
    onClose_ = [this] { core_.FormClose(); };
}

int TAuth::buildPingGroup() {
    QGroupBox* g = makeGroup(this, "GroupBox1", 0, 0, kGroupWidth, kGroupHeight);
    const Field fields[6] = {
        {"Label1", "Minimum", "min", 44, "Label7", "ms", nullptr, "en ms"},
        {"Label2", "Moyenne", "moy", 44, "Label8", "ms", nullptr, "en ms"},
        {"Label3", "Maximum", "max", 44, "Label9", "ms", nullptr, "en ms"},
        {"Label4", "Coupures", "coup", 44, "Label10", "s", nullptr, "en s"},
        {"Label5", "Score", "score", 44, "Label11", "PingZelk", "PingZelk"},
        {"Label6", "Certificat", "certif", 88, nullptr, nullptr, "ping"},
    };
    const int width = layOut(g, fields);
    makeButton(g, "Button1", 0, 92, 75, 23)->setAccessibleName(QStringLiteral("Vérifier ping"));
    return width;
}

int TAuth::buildDebitGroup() {
    QGroupBox* g = makeGroup(this, "GroupBox2", 0, kGroupHeight, kGroupWidth, kGroupHeight);
    // The FTP rate is typed with its unit, as the report prints it (45,3ko/s).
    const Field fields[6] = {
        {"Label12", "Débit FTP (UL)", "deb", 56, nullptr, nullptr, nullptr,
         "avec son unité, comme le rapport l'écrit : 45,3ko/s"},
        {"Label13", "Pertes (UL)", "perte", 44, "Label14", "%", nullptr, "en %"},
        {"Label15", "Instabilité (DL) :", "inst", 44, nullptr, nullptr},
        {"Label16", "Burst (UL)", "burst", 44, nullptr, nullptr},
        {"Label17", "Score", "scor", 44, "Label18", "LineZelk", "LineZelk"},
        {"Label19", "Certificat", "certi", 88, nullptr, nullptr, "débit"},
    };
    const int width = layOut(g, fields);
    makeButton(g, "Button2", 0, 92, 75, 23)->setAccessibleName(QStringLiteral("Vérifier débit"));
    return width;
}

void TAuth::sync() {
    binder_->sync(core_);
    syncWindowState();
}

}  // namespace ulz::ui
