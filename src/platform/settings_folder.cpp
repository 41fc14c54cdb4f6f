#include "platform/settings_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/exe_dir.h"
#include "platform/safe_file.h"

namespace ulz {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The user's configuration folder, under which the whole chain must be the user's.
std::string configBase(const SettingsPlaces& places) {
    if (!places.xdgConfigHome.empty() && places.xdgConfigHome.front() == '/') {
        return places.xdgConfigHome;
    }
    if (!places.home.empty() && places.home.front() == '/') return places.home + "/.config";
    return {};
}

}  // namespace

SettingsPlaces currentSettingsPlaces(const std::string& explicitDir) {
    SettingsPlaces places;
    places.explicitDir = explicitDir;
    places.exeDir = executableDir();
    places.xdgConfigHome = environment("XDG_CONFIG_HOME");
    places.home = environment("HOME");
    if (places.home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
            places.home = user->pw_dir;
        }
    }
    return places;
}

SettingsPaths prepareSettings(const SettingsPlaces& places) {
    SettingsPaths paths = locateSettings(places, isRegularFile);
    if (paths.folder.empty()) {
        throw SettingsFolderError(
            "Aucun dossier pour les réglages : ni XDG_CONFIG_HOME ni HOME ne sont définis "
            "(choisissez-en un avec --settings DOSSIER).");
    }
    // Made when missing (each folder made readable by its owner only), and
    // kept only where nobody else may change perso.ini: the folder, and the
    // chain from the user's configuration folder down, are the user's.
    const std::string folder = paths.folder.substr(0, paths.folder.size() - 1);
    const std::string base = configBase(places);
    const bool inUserFolder = !base.empty() && paths.folder.starts_with(base + "/");
    const safe_file::OwnFolder checked =
        safe_file::checkOwnFolder(folder, inUserFolder ? base : std::string(), true);
    std::string why = checked.refusal;
    // A link there is written through only when it is the user's (LinuxIniFile).
    if (why.empty() && !isLink(paths.perso)) why = safe_file::ownFileRefusal(paths.perso);
    if (!why.empty()) {
        throw SettingsFolderError("Le dossier des réglages " + folder + " est refusé : " + why +
                                  ".");
    }
    return paths;
}

}  // namespace ulz
