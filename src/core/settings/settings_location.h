// Where config.ini and perso.ini live: beside the executable when it holds a
// config.ini (the build tree, a portable copy), otherwise in the user's
// configuration folder, with the installed config.ini as the read-only default;
// a folder named on the command line overrides both.
#pragma once

#include <functional>
#include <string>

namespace ulz {

struct SettingsPlaces {
    std::string explicitDir;    // --settings DIR, empty when not given
    std::string exeDir;         // the executable's folder, ending with '/'
    std::string xdgConfigHome;  // $XDG_CONFIG_HOME as found, possibly empty
    std::string home;           // the user's home folder, possibly empty
};

struct SettingsPaths {
    std::string config;  // read only
    std::string perso;   // read and written
    std::string folder;  // perso.ini's folder, ending with '/': created when missing
};

// The installed program's default config.ini, relative to its executable
// (bin/ and share/ side by side under one prefix).
inline constexpr const char* kInstalledConfigFromExe = "../share/UlvekLineZelk/config.ini";
inline constexpr const char* kUserSettingsFolderName = "UlvekLineZelk";

// The paths for these places; fileExists answers for a path whether a file is
// there. The folder is empty when there is nowhere to keep the user's
// settings (no usable configuration folder nor home).
SettingsPaths locateSettings(const SettingsPlaces& places,
                             const std::function<bool(const std::string&)>& fileExists);

}  // namespace ulz
