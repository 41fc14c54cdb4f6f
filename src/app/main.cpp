// Program entry: the application object, the four windows, the message loop.
#include <QApplication>
#include <exception>

#include "core/app.h"
#include "platform/exe_dir.h"
#include "platform/linux_services.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The main window's close ends the program, even with other windows open.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        ulz::LinuxServices services(ulz::executableDir(), &ulz::ui::ProgramWindows::post);
        ulz::ui::QtMessages messages;
        ulz::App app(services.services(messages));
        ulz::ui::ProgramWindows windows(app);
        QApplication::exec();
    } catch (const std::exception& e) {
        ulz::ui::showError(QString::fromStdString(e.what()));
    }
    return 0;
}
