/*
 * Formats a WallTime as three texts in its local time. localTime shifts the UTC milliseconds by
 * the offset and splits them into calendar fields with std::chrono. isoTimestamp assembles its
 * stamp with appendDigits, while the two shorter forms use snprintf.
 */
#include "core/common/time_text.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ulz {
namespace {

struct LocalTime {
    int year;
    unsigned month, day, hour, minute, second, millisecond;
};

LocalTime localTime(const WallTime& t) {
    using namespace std::chrono;
    // Local milliseconds: an offset of 90 minutes adds 5 400 000 ms to unixMs.
    const milliseconds local{t.unixMs + std::int64_t{t.utcOffsetMinutes} * 60000};
    // floor, not truncation: a moment before 1970 still falls in its own day.
    const sys_days day = floor<days>(sys_time<milliseconds>(local));
    const year_month_day date(day);
    // The remainder after the start of the day lies in [0, 24 h), so hh_mm_ss never sees a
    // negative time: unixMs -1 at offset 0 gives 1969-12-31 23:59:59.999.
    const hh_mm_ss<milliseconds> clock(local - day.time_since_epoch());
    return {int(date.year()),
            unsigned(date.month()),
            unsigned(date.day()),
            static_cast<unsigned>(clock.hours().count()),
            static_cast<unsigned>(clock.minutes().count()),
            static_cast<unsigned>(clock.seconds().count()),
            static_cast<unsigned>(clock.subseconds().count())};
}

// Appends `value` with at least `width` digits, zeros in front.
void appendDigits(std::string& out, unsigned value, int width) {
    char digits[12];
    int n = 0;
    do {
        // Digits come out lowest first and are emitted in reverse after padding, so 7 at width 2
        // gives 07.
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < width) digits[n++] = '0';
    while (n > 0) out += digits[--n];
}

}  // namespace

// Written digit by digit: an export at the records' cap makes 200000 of them.
std::string isoTimestamp(const WallTime& t) {
    const LocalTime l = localTime(t);
    const unsigned offset = static_cast<unsigned>(std::abs(t.utcOffsetMinutes));
    std::string out;
    out.reserve(32);
    // The sign of the year is written separately so that the zero-padding follows it.
    if (l.year < 0) out += '-';
    appendDigits(out, static_cast<unsigned>(std::abs(l.year)), 4);
    out += '-';
    appendDigits(out, l.month, 2);
    out += '-';
    appendDigits(out, l.day, 2);
    out += 'T';
    appendDigits(out, l.hour, 2);
    out += ':';
    appendDigits(out, l.minute, 2);
    out += ':';
    appendDigits(out, l.second, 2);
    out += '.';
    appendDigits(out, l.millisecond, 3);
    out += t.utcOffsetMinutes < 0 ? '-' : '+';
    // The absolute offset is split into hours and minutes, so -90 gives -01:30.
    appendDigits(out, offset / 60, 2);
    out += ':';
    appendDigits(out, offset % 60, 2);
    return out;
}

std::string fileNameStamp(const WallTime& t) {
    const LocalTime l = localTime(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u-%02u%02u", l.year, l.month, l.day, l.hour,
                  l.minute);
    return buf;
}

std::string frenchDateTime(const WallTime& t) {
    const LocalTime l = localTime(t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02u:%02u", l.day, l.month, l.year, l.hour,
                  l.minute);
    return buf;
}

}  // namespace ulz
