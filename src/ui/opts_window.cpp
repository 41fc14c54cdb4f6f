/*
 * Builds the options window: lists for region, modem and plan, edits for the two rates with a
 * button beside them, and two check boxes, all at fixed positions. Lists and edits are pushed
 * right past their widest caption, and the window grows past its standard width when a button or a
 * check box caption needs more room. After finishBuild, three controls are bound to the core
 * form's handlers, sync refreshes the window from the core through the binder, and closing is left
 * to the core's close handler.
 */
#include "ui/opts_window.h"

#include <QApplication>
#include <QScreen>
#include <algorithm>

#include "ui/line_edit.h"
#include "ui/widget_factory.h"

namespace ulz::ui {

TOpts::TOpts(ProgramWindows& windows, OptsForm& core)
    : ToolWindow(windows, core.window, "Opts", QStringLiteral("Options"), 210, 217), core_(core) {
    // These must equal the size passed to ToolWindow above, since the window is resized and
    // recentred only when the width computed below differs from kClientWidth.
    constexpr int kClientWidth = 210;
    constexpr int kClientHeight = 217;
    // Lists and edits line up after the widest caption of their rows, so that
    // the captions fit whatever the font.
    QLabel* listLabels[] = {makeLabel(this, "Label1", QStringLiteral("Région :"), 8, 12),
                            makeLabel(this, "Label2", QStringLiteral("Modem :"), 8, 38),
                            makeLabel(this, "Label3", QStringLiteral("Forfait :"), 8, 64),
                            makeLabel(this, "Label6", QStringLiteral("Adresses IP :"), 8, 170)};
    QLabel* rateLabels[] = {makeLabel(this, "Label4", QStringLiteral("Download (bps) :"), 8, 92),
                            makeLabel(this, "Label5", QStringLiteral("Upload (bps)"), 8, 116)};
    // Lists start 6 px past the widest caption's right edge: a caption at x 8 that is 70 px wide
    // gives listX 84.
    int listX = 0;
    for (const QLabel* l : listLabels) listX = std::max(listX, l->x() + l->width() + 6);
    int editX = 0;
    // Rate edits start 4 px past the wider of the two rate captions.
    for (const QLabel* l : rateLabels) editX = std::max(editX, l->x() + l->width() + 4);
    constexpr int kEditWidth = 52;
    // The button sits 4 px after the edits: editX 100 gives buttonX 156, whose right edge with its
    // 4 px margin, 217, widens the window past 210.
    const int buttonX = editX + kEditWidth + 4;
    // The transfer mode, a row of its own below the rates.
    QCheckBox* passive = makeCheckBox(this, "cbPassif", 8, 140);
    passive->setText(QString::fromUtf8(kPassiveCaption));
    // Only the width follows the text; the 17 px height set by makeCheckBox stays.
    passive->resize(passive->sizeHint().width(), passive->height());
    passive->setAccessibleName(passive->text());
    passive->setAccessibleDescription(
        QStringLiteral("Les transferts ouvrent eux-mêmes la connexion de données"));
    // Whether the throughput benchmark measures the latency under load, below the IP version.
    QCheckBox* loaded = makeCheckBox(this, "cbLatence", 8, 194);
    loaded->setText(QString::fromUtf8(kLoadedLatencyCaption));
    loaded->resize(loaded->sizeHint().width(), loaded->height());
    loaded->setAccessibleName(loaded->text());
    loaded->setAccessibleDescription(QStringLiteral(
        "Le benchmark de débit mesure aussi la latence pendant qu'il remplit la ligne"));
    // The window is as wide as the widest of: the standard width, the button plus its margin, and
    // each check box with 8 px on both sides.
    const int width = std::max({kClientWidth, buttonX + 57 + 4, 8 + passive->sizeHint().width() + 8,
                                8 + loaded->sizeHint().width() + 8});
    // Lists end 8 px from the right edge, so they grow when the window grows.
    const int listWidth = width - 8 - listX;

    nameAfterLabel(listLabels[0], makeCombo(this, "cbRegion", false, listX, 8, listWidth));
    nameAfterLabel(listLabels[1], makeCombo(this, "cbModem", false, listX, 34, listWidth));
    nameAfterLabel(listLabels[2], makeCombo(this, "cbForfait", false, listX, 60, listWidth));
    nameAfterLabel(rateLabels[0], makeEdit(this, "down", editX, 88, kEditWidth));
    nameAfterLabel(rateLabels[1], makeEdit(this, "up", editX, 112, kEditWidth));
    makeButton(this, "Button1", buttonX, 86, 57, 49);
    nameAfterLabel(listLabels[3], makeCombo(this, "cbFamille", false, listX, 166, listWidth));
    // The base constructor centred the window at its standard width, so a wider window is
    // recentred on the primary screen.
    if (width != kClientWidth) {
        setFixedSize(width, kClientHeight);
        if (const QScreen* screen = QApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }

    // finishBuild creates binder_, so this call must come before bind and before any sync.
    finishBuild();
    // A choice takes effect at once; the typed rates and the modem only
    // write their models, which the measurements and OK read.
    binder_->bind(core_, EventTable<OptsForm>{
                             {"cbRegion", &OptsForm::cbRegionChange},
                             {"cbForfait", &OptsForm::cbForfaitChange},
                             {"Button1", &OptsForm::Button1Click},
                         });
    // closeEvent runs this through ProgramWindows::run instead of closing the window itself.
    onClose_ = [this] { core_.FormClose(); };
}

void TOpts::sync() {
    binder_->sync(core_);
    syncWindowState();
}

}  // namespace ulz::ui
