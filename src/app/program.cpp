// The program once its privileges are given up: the command line, the
// settings folder, the application object, the four windows, the message loop.
#include "app/program.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "platform/linux_services.h"
#include "platform/settings_folder.h"
#include "platform/sqlite_history.h"
#include "ui/desktop_notifier.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"

namespace ulz::app {

namespace {

constexpr const char* kUsage =
    "Usage : UlvekLineZelk [--settings DOSSIER] [options de Qt]\n"
    "Mesure et note une ligne Internet : test de ping, benchmark de ping, analyse\n"
    "de la connexion, transferts FTP de test, benchmark de débit.\n"
    "\n"
    "  --settings DOSSIER  lit config.ini et écrit perso.ini dans DOSSIER\n"
    "                      (créé s'il n'existe pas)\n"
    "  --help              affiche cette aide\n"
    "  --version           affiche la version\n"
    "\n"
    "Sans --settings : le dossier de l'exécutable s'il contient un config.ini,\n"
    "sinon $XDG_CONFIG_HOME/UlvekLineZelk/ (~/.config/UlvekLineZelk/), où\n"
    "perso.ini est écrit et où un config.ini est lu s'il y en a un ; à défaut,\n"
    "le config.ini installé avec le programme.\n";

struct CommandLine {
    bool help = false;
    bool version = false;
    std::string settings;
    std::string error;
    std::vector<char*> rest;  // what Qt gets: the program name and the options we do not know
};

CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine line;
    line.rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            line.help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            line.version = true;
        } else if (std::strcmp(arg, "--settings") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                line.error = "--settings attend un dossier";
            } else {
                line.settings = argv[++i];
            }
        } else if (std::strncmp(arg, "--settings=", 11) == 0) {
            line.settings = arg + 11;
            if (line.settings.empty()) line.error = "--settings attend un dossier";
        } else {
            line.rest.push_back(argv[i]);
        }
    }
    line.rest.push_back(nullptr);
    return line;
}

// Whether Qt may find a display to show a box on; without one it would end
// the program at once instead of returning.
bool displayNamed(const std::vector<char*>& qtArguments) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    for (const char* arg : qtArguments) {
        if (arg && (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "--platform") == 0)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<char*> qtArguments(const std::vector<char*>& rest, bool secure) {
    if (!secure) return rest;
    std::vector<char*> kept;
    if (!rest.empty()) kept.push_back(rest.front());
    kept.push_back(nullptr);
    return kept;
}

int runProgram(int argc, char* argv[], StartUp start) {
    // Answered on the terminal before Qt starts, so that they need no display.
    CommandLine line = parseCommandLine(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "UlvekLineZelk : %s\n\n%s", line.error.c_str(), kUsage);
        return 2;
    }
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("UlvekLineZelk %s\n", ULZ_VERSION);
        return 0;
    }
    // Started with privileges, the command line comes from someone else: Qt's
    // own options (-platformpluginpath, -plugin, -style...) could load code.
    std::vector<char*> qtArgs = qtArguments(line.rest, start.secure);
    if (qtArgs.size() < line.rest.size()) {
        std::fputs("UlvekLineZelk : options de Qt ignorées (programme lancé avec des privilèges)\n",
                   stderr);
    }
    int qtArgc = static_cast<int>(qtArgs.size()) - 1;

    SettingsPaths settings;
    try {
        settings = prepareSettings(currentSettingsPlaces(line.settings));
    } catch (const SettingsFolderError& e) {
        std::fprintf(stderr, "UlvekLineZelk : %s\n", e.what());
        // Started from a menu, nobody reads the terminal: the message comes
        // in a box too, when there is a display to show it on.
        if (displayNamed(qtArgs)) {
            QApplication application(qtArgc, qtArgs.data());
            ui::showError(QString::fromUtf8(e.what()));
        }
        return 1;
    }

    QApplication application(qtArgc, qtArgs.data());
    // The main window's close ends the program, even with other windows open.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        LinuxServices services(settings, &ui::ProgramWindows::post, std::move(start.icmp),
                               std::move(start.probeIcmp));
        ui::QtMessages messages;
        HistoryOnDemand history;
        Services used = services.services(messages);
        used.history = &history;
        used.readHistory = [path = SqliteHistory::defaultPath()] { return readHistoryFile(path); };
        // Where no notification service answers, the user who asked for the
        // warning gets it in a box rather than not at all.
        ui::DesktopNotifier notifier(messages);
        used.notifier = &notifier;
        App app(used);
        ui::ProgramWindows windows(app);
        QApplication::exec();
    } catch (const std::exception& e) {
        ui::showError(QString::fromStdString(e.what()));
    }
    return 0;
}

}  // namespace ulz::app
