/*
 * Owns the four windows made in the constructor and the history window made on demand, and exposes
 * them through global pointers and a file-local current instance, all set while the instance
 * lives. Each core handler goes through run, which turns a std::exception into an error box and
 * then refreshes every window. post queues a callable on the application object's event loop and
 * runs it through whichever instance is current at that moment.
 */
#include "ui/program_windows.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <exception>

#include "ui/auth_window.h"
#include "ui/history_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/opts_window.h"
#include "ui/result_window.h"

namespace ulz::ui {

TForm1* Form1 = nullptr;
TOpts* Opts = nullptr;
TResult* Result = nullptr;
TAuth* Auth = nullptr;

namespace {
// Read by the callables queued by post; while it is null they are dropped without running.
ProgramWindows* current = nullptr;
}  // namespace

ProgramWindows::ProgramWindows(App& a) : app(a) {
    form1 = std::make_unique<TForm1>(*this, app.Form1);
    Form1 = form1.get();
    opts = std::make_unique<TOpts>(*this, app.Opts);
    Opts = opts.get();
    result = std::make_unique<TResult>(*this, app.Result);
    Result = result.get();
    auth = std::make_unique<TAuth>(*this, app.Auth);
    Auth = auth.get();
    current = this;
    // syncAll dereferences all four windows, so it can only run once each of them has been
    // created.
    syncAll();
}

ProgramWindows::~ProgramWindows() {
    history.reset();
    current = nullptr;
    Form1 = nullptr;
    Opts = nullptr;
    Result = nullptr;
    Auth = nullptr;
}

bool ProgramWindows::run(const std::function<void()>& handler) {
    bool ok = true;
    try {
        handler();
    } catch (const std::exception& e) {
        ok = false;
        // The windows are refreshed before the error box appears, and refreshed again after it.
        syncAll();
        showError(QString::fromStdString(e.what()));
    }
    syncAll();
    return ok;
}

void ProgramWindows::syncAll() {
    form1->sync();
    opts->sync();
    result->sync();
    auth->sync();
}

void ProgramWindows::showHistory() {
    // Made only at the first opening and kept afterwards, so later calls reuse the same window.
    if (!history) history = std::make_unique<THistory>(*this, app);
    // Shown first, so the plots are drawn at the width they are laid out to.
    history->show();
    history->refresh();
    history->raise();
    history->activateWindow();
}

void ProgramWindows::post(std::function<void()> f) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [f = std::move(f)] {
            // f runs only if an instance exists when the queued call is executed, not when it was
            // posted.
            if (current) current->run(f);
        },
        Qt::QueuedConnection);
}

}  // namespace ulz::ui
