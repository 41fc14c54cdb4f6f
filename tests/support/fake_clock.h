// A wall clock that stands still until the test moves it.
#pragma once

#include "core/common/wall_clock.h"

namespace ulz::test {

class FakeClock : public WallClock {
public:
    WallTime now() const override { return time; }
    void advance(std::int64_t ms) { time.unixMs += ms; }

    // 2026-12-12 17:04:05.000 in Paris (UTC+1).
    WallTime time{1797091445000, 60};
};

}  // namespace ulz::test
