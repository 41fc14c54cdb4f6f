#include "platform/wall_clock.h"

#include <time.h>

namespace ulz {

WallTime LinuxWallClock::now() const {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // The offset of this very moment, so rows on both sides of a change to
    // or from summer time each carry their own.
    struct tm local {};
    const time_t seconds = ts.tv_sec;
    std::int32_t offsetMinutes = 0;
    if (::localtime_r(&seconds, &local) != nullptr) {
        offsetMinutes = static_cast<std::int32_t>(local.tm_gmtoff / 60);
    }
    return {std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000, offsetMinutes};
}

}  // namespace ulz
