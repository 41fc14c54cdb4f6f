// The texts of exported measurements: CSV fields, timestamps, file-name
// stamps and rates, each as a small table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/bounded_log.h"
#include "core/common/csv.h"
#include "core/common/number_text.h"
#include "core/common/time_text.h"
#include "core/records/measure_records.h"

namespace ulz {
namespace {

struct FieldCase {
    const char* value;
    const char* field;      // csvField
    const char* textField;  // csvTextField
};

TEST(CsvField, QuotesWhatASpreadsheetWouldSplitAndDisarmsFormulas) {
    const FieldCase cases[] = {
        {"", "", ""},
        {"192.0.2.10", "192.0.2.10", "192.0.2.10"},
        {"12,5", "12,5", "12,5"},  // the decimal comma needs no quotes with ";"
        {"Hôte", "Hôte", "Hôte"},
        {"a;b", "\"a;b\"", "\"a;b\""},
        {"dit \"x\"", "\"dit \"\"x\"\"\"", "\"dit \"\"x\"\"\""},
        {"\"", "\"\"\"\"", "\"\"\"\""},
        {"deux\nlignes", "\"deux\nlignes\"", "\"deux\nlignes\""},
        {"cr\rseul", "\"cr\rseul\"", "\"cr\rseul\""},
        {"=1+2", "=1+2", "'=1+2"},
        {"+33", "+33", "'+33"},
        {"-12", "-12", "'-12"},
        {"@SUM(A1)", "@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "\tx", "'\tx"},
        {"=A1;B1", "\"=A1;B1\"", "\"'=A1;B1\""},
        {"a=b", "a=b", "a=b"},  // only the first character makes a formula
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(csvField(c.value), c.field) << c.value;
        EXPECT_EQ(csvTextField(c.value), c.textField) << c.value;
    }
}

TEST(CsvText, StartsWithTheByteOrderMarkAndEndsEveryRowWithCrLf) {
    CsvText csv;
    EXPECT_EQ(csv.text(), "\xEF\xBB\xBF");
    csv.addRow({"a", "b", ""});
    csv.addRow({"\"x;y\""});
    EXPECT_EQ(csv.text(),
              "\xEF\xBB\xBF"
              "a;b;\r\n\"x;y\"\r\n");
}

struct TimeCase {
    WallTime time;
    const char* iso;
    const char* stamp;
};

TEST(TimeText, LocalTimeWithItsOffset) {
    const TimeCase cases[] = {
        {{0, 0}, "1970-01-01T00:00:00.000+00:00", "1970-01-01-0000"},
        {{1797091445000, 60}, "2026-12-12T17:04:05.000+01:00", "2026-12-12-1704"},
        {{1797091445123, 60}, "2026-12-12T17:04:05.123+01:00", "2026-12-12-1704"},
        // Summer time in Paris.
        {{1782828245999, 120}, "2026-06-30T16:04:05.999+02:00", "2026-06-30-1604"},
        // The offset moves the date: 23:30 UTC is already the next day in Paris...
        {{1798759800000, 60}, "2027-01-01T00:30:00.000+01:00", "2027-01-01-0030"},
        // ...and still the day before in New York; offsets of half hours too.
        {{1798759800000, -300}, "2026-12-31T18:30:00.000-05:00", "2026-12-31-1830"},
        {{1798759800000, 330}, "2027-01-01T05:00:00.000+05:30", "2027-01-01-0500"},
        {{1709164800000, 0}, "2024-02-29T00:00:00.000+00:00", "2024-02-29-0000"},
        // Before 1970 the milliseconds still count forward within their second.
        {{-1, 0}, "1969-12-31T23:59:59.999+00:00", "1969-12-31-2359"},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(isoTimestamp(c.time), c.iso) << c.time.unixMs;
        EXPECT_EQ(fileNameStamp(c.time), c.stamp) << c.time.unixMs;
    }
}

TEST(KoPerSecond, SampleOfOneTickTimesTheTicksPerSecond) {
    struct Case {
        std::int32_t sample, ticksPerSecond;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "0"},    {500, 1, "5"},     {29, 1, "0,29"},        {1250, 1, "12,5"},
        {3, 10, "0,3"}, {6250, 10, "625"}, {123456, 1, "1234,56"}, {2147483647, 10, "214748364,7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(koPerSecondText(c.sample, c.ticksPerSecond), c.text) << c.sample;
    }
    // Written digit by digit, it reads like every other number of the program.
    for (std::int32_t sample = -300; sample <= 30000; sample += 7) {
        for (const std::int32_t t : {1, 10}) {
            ASSERT_EQ(koPerSecondText(sample, t), floatToStr(sample * t / 100.0)) << sample;
        }
    }
}

TEST(BoundedLog, KeepsTheNewestInOrderOnceFull) {
    BoundedLog<int> log(3);
    const auto contents = [&log] {
        std::vector<int> v;
        for (std::size_t i = 0; i < log.size(); ++i) v.push_back(log[i]);
        return v;
    };
    log.push(1);
    log.push(2);
    EXPECT_EQ(contents(), (std::vector<int>{1, 2}));
    for (int i = 3; i <= 7; ++i) log.push(i);
    EXPECT_EQ(contents(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(log.dropped(), 4u);
    log.clear();
    EXPECT_TRUE(log.empty());
    log.push(8);
    EXPECT_EQ(contents(), (std::vector<int>{8}));
}

}  // namespace
}  // namespace ulz
