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
// French message naming the folder, when it cannot be made or is not a folder.
SettingsPaths prepareSettings(const SettingsPlaces& places);

}  // namespace ulz
