// Wall-clock time as the caller hands it to the core: the figures never read
// it, the records of what was measured carry it, so tests can fix it.
#pragma once

#include <cstdint>

namespace ulz {

struct WallTime {
    std::int64_t unixMs = 0;            // milliseconds since 1970-01-01 00:00 UTC
    std::int32_t utcOffsetMinutes = 0;  // local time minus UTC at that moment

    friend bool operator==(const WallTime&, const WallTime&) = default;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual WallTime now() const = 0;
};

}  // namespace ulz
