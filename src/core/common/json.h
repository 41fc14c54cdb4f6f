// JSON texts of the programs' figures: strings escaped as RFC 8259 asks, and
// numbers with a point whatever the locale, so that any parser reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulz {

std::string jsonString(std::string_view text);
// The shortest text that reads back as the same double; "null" for a value
// JSON cannot hold (infinite, not a number).
std::string jsonNumber(double value);
std::string jsonNumber(std::int64_t value);

// The number a figure's caption shows ("230,5ko/s", "2,3", "-0,6", "97%"):
// its leading decimal number with a comma; nothing when there is none ("N/A").
std::optional<double> captionValue(std::string_view caption);

}  // namespace ulz
