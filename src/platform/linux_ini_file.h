// The settings file on disk: each call reads the file anew, and each write
// replaces it whole through a temporary file, so that it is never left half written.
#pragma once

#include <string>

#include "core/settings/ini_file.h"

namespace ulz {

class LinuxIniFile : public IniFile {
public:
    // A relative path is made absolute against the current folder, so that
    // messages name the file fully and a later change of folder does not matter.
    // Removes the temporary files that a write cut short by the end of the
    // program left beside the file.
    explicit LinuxIniFile(const std::string& path);

    // A missing or unreadable file, or one that is not a regular file, gives `def`.
    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const override;
    // Replaces the file once for all the values. Keeps the file's permission bits, and throws
    // IniWriteError when the file could not be replaced; the old file is then left as it was. A
    // symbolic link is written through, the link kept, only when the link and the regular file it
    // names both belong to the user the program runs as; any other link is refused.
    void writeStrings(const std::string& section, const IniValues& values) override;
    std::string path() const override { return path_; }

private:
    std::string path_;
};

}  // namespace ulz
