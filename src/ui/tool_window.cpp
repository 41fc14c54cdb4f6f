/*
 * Base for the fixed-size tool windows: a titled window with the program font, centred on the
 * primary screen. A subclass places its controls, calls finishBuild to create the binder, and sets
 * onClose_. syncWindowState copies the core's visible and enabled flags onto the widget, and a
 * close request is handed to the core rather than carried out.
 */
#include "ui/tool_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include "ui/program_windows.h"
#include "ui/widget_factory.h"

namespace ulz::ui {

ToolWindow::ToolWindow(ProgramWindows& windows, WindowState& state, const char* name,
                       const QString& caption, int clientWidth, int clientHeight)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      windows_(windows),
      state_(state) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    setFont(programFont());
    setFixedSize(clientWidth, clientHeight);
    // Without a primary screen, the window keeps its default position.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

ToolWindow::~ToolWindow() = default;

void ToolWindow::finishBuild() {
    binder_ = std::make_unique<ControlBinder>(this, windows_);
}

void ToolWindow::syncWindowState() {
    // Each flag is set only when it differs, so a sync that changes nothing touches neither
    // visibility nor enabled state.
    if (isVisible() != state_.visible) setVisible(state_.visible);
    if (isEnabled() != state_.enabled) setEnabled(state_.enabled);
}

void ToolWindow::closeEvent(QCloseEvent* event) {
    // The core decides: its close handler hides the window through its state.
    event->ignore();
    // With no onClose_ set, the close request is simply ignored and the window stays open.
    if (onClose_) windows_.run(onClose_);
}

}  // namespace ulz::ui
