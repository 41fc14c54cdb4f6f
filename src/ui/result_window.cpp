#include "ui/result_window.h"

#include <QPlainTextEdit>

#include "ui/widget_factory.h"

namespace ulz::ui {

TResult::TResult(ProgramWindows& windows, ResultForm& core)
    : ToolWindow(windows, core.window, "Result", QStringLiteral("Résultats"), 489, 522),
      core_(core) {
    makeLogo(this);
    makeShape(this, "Shape1", 8, 62, 305, 3)->setFrameShape(QFrame::HLine);
    auto* title = makeLabel(this, "Label1", QStringLiteral("Résultats"), 8, 68);
    title->setFont(logoFont(QStringLiteral("Arial"), 15, true, true));
    title->adjustSize();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setGeometry(8, 92, 473, 65);
    auto* score = makeLabel(panel, "Label2", QString(), 0, 0, 473, 65);
    score->setFont(logoFont(QStringLiteral("Arial"), 48, false, false));
    score->setAlignment(Qt::AlignCenter);

    // Right of the title, above the score panel: the one free band of the window.
    auto* save = makeButton(this, "Button1", 489 - 8 - 85, 64, 85, 25);
    save->setText(QString::fromUtf8(kSaveReportCaption));

    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setGeometry(24, 171, 441, 337);
    memo->setReadOnly(true);
    // No label stands beside the report; a screen reader would find it nameless.
    memo->setAccessibleName(QStringLiteral("Rapport"));
    memo->setFrameShape(QFrame::NoFrame);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With only a vertical scroll bar, a line longer than the box wraps at a word.
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    memo->setPalette(p);

    finishBuild();
    binder_->bind(core_, EventTable<ResultForm>{{"Button1", &ResultForm::Button1Click}});
    onClose_ = [this] { core_.FormClose(); };
}

void TResult::sync() {
    binder_->sync(core_);
    syncWindowState();
}

}  // namespace ulz::ui
