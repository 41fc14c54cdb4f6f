/*
 * Picks the paths of config.ini and perso.ini from the given places, learning whether a file
 * exists only through the caller's fileExists. A folder given explicitly wins outright. Otherwise
 * a config.ini beside the executable keeps both files there. Otherwise the user's configuration
 * folder holds perso.ini, and config.ini falls back to the installed copy.
 */
#include "core/settings/settings_location.h"

#include "core/settings/settings.h"

namespace ulz {

namespace {

// Adds a '/' only when missing, so "/etc" and "/etc/" both give "/etc/"; an empty folder stays
// empty.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

SettingsPaths locateSettings(const SettingsPlaces& places,
                             const std::function<bool(const std::string&)>& fileExists) {
    if (!places.explicitDir.empty()) {
        const std::string dir = withSlash(places.explicitDir);
        return {dir + kConfigFileName, dir + kPersoFileName, dir};
    }
    const std::string exeDir = withSlash(places.exeDir);
    if (fileExists(exeDir + kConfigFileName)) {
        return {exeDir + kConfigFileName, exeDir + kPersoFileName, exeDir};
    }
    // freedesktop.org's base-directory rules ignore a relative $XDG_CONFIG_HOME.
    std::string base;
    if (!places.xdgConfigHome.empty() && places.xdgConfigHome.front() == '/') {
        base = withSlash(places.xdgConfigHome);
    } else if (!places.home.empty() && places.home.front() == '/') {
        base = withSlash(places.home) + ".config/";
    }
    const std::string installed = exeDir + kInstalledConfigFromExe;
    // With neither an absolute $XDG_CONFIG_HOME nor an absolute home, perso and folder come back
    // empty, so there is no place for the user's settings.
    if (base.empty()) return {installed, "", ""};
    const std::string dir = base + kUserSettingsFolderName + "/";
    const std::string own = dir + kConfigFileName;
    // A config.ini the user keeps in their own folder replaces the installed default.
    return {fileExists(own) ? own : installed, dir + kPersoFileName, dir};
}

}  // namespace ulz
