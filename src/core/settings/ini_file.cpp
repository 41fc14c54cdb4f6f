/*
 * Builds the single-value and integer accessors on the virtual readString and writeStrings, so an
 * implementation supplies only those and path.
 */
#include "core/settings/ini_file.h"

#include "core/settings/ini_format.h"

namespace ulz {

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Impossible d'écrire dans " + path) {}

std::int32_t IniFile::readInteger(const std::string& section, const std::string& key,
                                  std::int32_t def) const {
    // A missing key yields the empty default, which iniParseInteger turns into def.
    return iniParseInteger(readString(section, key, std::string()), def);
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeInteger(const std::string& section, const std::string& key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

}  // namespace ulz
