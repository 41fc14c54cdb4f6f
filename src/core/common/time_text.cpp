#include "core/common/time_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace ulz {
namespace {

struct LocalTime {
    int year;
    unsigned month, day, hour, minute, second, millisecond;
};

LocalTime localTime(const WallTime& t) {
    using namespace std::chrono;
    const milliseconds local{t.unixMs + std::int64_t{t.utcOffsetMinutes} * 60000};
    // floor, not truncation: a moment before 1970 still falls in its own day.
    const sys_days day = floor<days>(sys_time<milliseconds>(local));
    const year_month_day date(day);
    const hh_mm_ss<milliseconds> clock(local - day.time_since_epoch());
    return {int(date.year()),
            unsigned(date.month()),
            unsigned(date.day()),
            static_cast<unsigned>(clock.hours().count()),
            static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count()),
            static_cast<unsigned>(clock.subseconds().count())};
}

}  // namespace

std::string isoTimestamp(const WallTime& t) {
    const LocalTime l = localTime(t);
    const int offset = std::abs(t.utcOffsetMinutes);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03u%c%02d:%02d", l.year, l.month,
                  l.day, l.hour, l.minute, l.second, l.millisecond,
                  t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buf;
}

std::string fileNameStamp(const WallTime& t) {
    const LocalTime l = localTime(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u-%02u%02u", l.year, l.month, l.day, l.hour,
                  l.minute);
    return buf;
}

}  // namespace ulz
