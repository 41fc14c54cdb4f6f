#include "platform/settings_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exe_dir.h"

namespace ulz {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void refuse(const std::string& folder, int error) {
    throw SettingsFolderError("Impossible de créer le dossier des réglages " + folder + " : " +
                              std::strerror(error));
}

// mkdir -p, each created folder readable by its owner only; the folders that
// exist already are kept as they are.
void makeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) refuse(folder, errno);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) refuse(folder, errno);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) refuse(folder, errno);
    if (!S_ISDIR(st.st_mode)) refuse(folder, ENOTDIR);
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
    // Without the trailing '/', so that the last component is made too.
    makeFolder(paths.folder.substr(0, paths.folder.size() - 1));
    return paths;
}

}  // namespace ulz
