// The settings places of the running program (command line, environment,
// executable) and the creation of the folder that keeps perso.ini.
#pragma once

#include <stdexcept>
#include <string>

#include "core/settings/settings_location.h"

namespace ulz {

class SettingsFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// explicitDir: the --settings folder, empty when not given. The home folder is
// $HOME, else the user's password entry.
SettingsPlaces currentSettingsPlaces(const std::string& explicitDir);

// The paths for these places, with perso.ini's folder made (owner-only for
// the folders it creates) when missing. Throws SettingsFolderError, with a
// French message naming the place and why, when it cannot be made, is not a
// folder, or is not the user's alone (see safe_file::checkOwnFolder; from
// the user's configuration folder down, the whole chain), or perso.ini there
// is someone else's or writable by others.
SettingsPaths prepareSettings(const SettingsPlaces& places);

}  // namespace ulz
