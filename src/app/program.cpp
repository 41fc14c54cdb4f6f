// Program entry: the command line, the settings folder, the application
// object, the four windows, the message loop.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/app.h"
#include "platform/linux_services.h"
#include "platform/settings_folder.h"
#include "ui/message_box.h"
#include "ui/program_windows.h"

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

}  // namespace

int main(int argc, char* argv[]) {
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
    ulz::SettingsPaths settings;
    try {
        settings = ulz::prepareSettings(ulz::currentSettingsPlaces(line.settings));
    } catch (const ulz::SettingsFolderError& e) {
        std::fprintf(stderr, "UlvekLineZelk : %s\n", e.what());
        return 1;
    }

    int qtArgc = static_cast<int>(line.rest.size()) - 1;
    QApplication application(qtArgc, line.rest.data());
    // The main window's close ends the program, even with other windows open.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        ulz::LinuxServices services(settings, &ulz::ui::ProgramWindows::post);
        ulz::ui::QtMessages messages;
        ulz::App app(services.services(messages));
        ulz::ui::ProgramWindows windows(app);
        QApplication::exec();
    } catch (const std::exception& e) {
        ulz::ui::showError(QString::fromStdString(e.what()));
    }
    return 0;
}
