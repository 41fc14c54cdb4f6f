// Lists that config.ini stores as numbered keys, with their count in another key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/number_text.h"
#include "core/settings/ini_file.h"

namespace ulz {

// A count in config.ini far beyond any real list would otherwise make a
// window read the file billions of times and never open.
inline constexpr std::int64_t kMaxListEntries = 1000;

// A count key: a negative or unreadable count reads as `def`.
inline std::int32_t readCount(const IniFile& file, const std::string& section,
                              const std::string& key, std::int32_t def) {
    const std::int32_t count = file.readInteger(section, key, def);
    return count < 0 ? def : count;
}

// Appends the texts of `section`'s keys first, first + 1, ... while the key
// is at most `last()`, asked anew before each key, and never more than
// kMaxListEntries of them. The key runs in 64 bits, so that a last key at the
// top of the int range cannot overflow it.
template <typename Last>
void appendNumberedKeys(const IniFile& file, const std::string& section, std::int64_t first,
                        Last&& last, const std::string& def, std::vector<std::string>& items) {
    for (std::int64_t n = first; n - first < kMaxListEntries && n <= std::int64_t{last()}; ++n) {
        items.push_back(file.readString(section, intToStr(n), def));
    }
}

}  // namespace ulz
