// Texts of a wall-clock time: the ISO 8601 stamp of an exported row, the
// date part of a proposed file name and the date a window shows, all in the
// local time of that moment.
#pragma once

#include <string>

#include "core/common/wall_clock.h"

namespace ulz {

// "2026-12-12T17:04:05.123+01:00": milliseconds, and the offset even when zero.
std::string isoTimestamp(const WallTime& t);

// "2026-12-12-1704": sorts by time and holds no character a file name dislikes.
std::string fileNameStamp(const WallTime& t);

// "12/12/2026 17:04", as a French reader writes a date and time.
std::string frenchDateTime(const WallTime& t);

}  // namespace ulz
