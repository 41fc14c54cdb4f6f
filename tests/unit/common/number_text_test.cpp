/*
 * Tests the program's number texts, which use a decimal comma. floatToStr writes a double in
 * general form with at most fifteen significant digits, and switches to an E exponent from 1E15 up
 * and below 1E-5. intToStr writes plain integers. strToFloat and strToExtended read comma numbers
 * back, the second rounding once to the nearest extended value. strToIntDef and strToInt64Def
 * return the given default for any text that is not a whole decimal in range. One test builds a
 * locale whose decimal point is ',' to show that none of these follow LC_NUMERIC.
 */
#include "core/common/number_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace ulz {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

class FloatToStrTest : public testing::TestWithParam<FloatCase> {};

// Negative zero must print as "0", with no minus sign.
TEST_P(FloatToStrTest, WritesGeneralFormWithComma) {
    EXPECT_EQ(floatToStr(GetParam().value), GetParam().text);
}

// Fifteen significant digits apply: 1/3 stops after fifteen threes, 2/3 rounds its last digit up,
// and 29.990000000000002 prints as 29,99. 999999999999999.9 rounds up to sixteen digits and so
// becomes 1E15. 0,00001 and 0,0000123 stay in fixed form, while 1E-6 and smaller switch to the
// exponent form.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatToStrTest,
    testing::Values(
        FloatCase{0.0, "0"}, FloatCase{-0.0, "0"}, FloatCase{1.0, "1"}, FloatCase{-3.0, "-3"},
        FloatCase{49.95, "49,95"},
        FloatCase{std::floor(4995.00499) * 0.01, "49,95"},  // as the live average forms it
        FloatCase{29.990000000000002, "29,99"}, FloatCase{0.1, "0,1"}, FloatCase{-0.25, "-0,25"},
        FloatCase{1.0 / 3.0, "0,333333333333333"}, FloatCase{2.0 / 3.0, "0,666666666666667"},
        FloatCase{123456.789, "123456,789"}, FloatCase{100.0, "100"},
        FloatCase{1e14, "100000000000000"}, FloatCase{999999999999999.0, "999999999999999"},
        FloatCase{999999999999999.9, "1E15"}, FloatCase{1e15, "1E15"}, FloatCase{1.5e20, "1,5E20"},
        FloatCase{26087635204194700000.0, "2,60876352041947E19"}, FloatCase{-2.5e16, "-2,5E16"},
        FloatCase{0.00001, "0,00001"}, FloatCase{0.0000123, "0,0000123"},
        FloatCase{0.000001, "1E-6"}, FloatCase{1.25e-7, "1,25E-7"}, FloatCase{4.0e-300, "4E-300"}));

TEST(IntToStr, PlainDecimalWithMinus) {
    EXPECT_EQ(intToStr(0), "0");
    EXPECT_EQ(intToStr(19004), "19004");
    EXPECT_EQ(intToStr(-1), "-1");
    EXPECT_EQ(intToStr(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    // A value past the 32-bit range is written in full, so the argument is wider than int32.
    EXPECT_EQ(intToStr(4294967295LL), "4294967295");
}

// A value of nullopt means the text must be rejected.
struct ParseCase {
    const char* text;
    std::optional<double> value;
};

class StrToFloatTest : public testing::TestWithParam<ParseCase> {};

TEST_P(StrToFloatTest, ReadsCommaNumbers) {
    const auto got = strToFloat(GetParam().text);
    // Presence is asserted first, so the dereference below happens only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), GetParam().value.has_value()) << GetParam().text;
    if (got) {
        EXPECT_DOUBLE_EQ(*got, *GetParam().value) << GetParam().text;
    }
}

// Only ',' separates decimals, so "49.95" is rejected. Surrounding spaces, a leading '+', and a
// bare leading or trailing comma are accepted. A lone ',', a second comma, trailing units, a bare
// E and an exponent past the double range all give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Values, StrToFloatTest,
    testing::Values(ParseCase{"49,95", 49.95}, ParseCase{" 12 ", 12.0}, ParseCase{"-0,5", -0.5},
                    ParseCase{"+3", 3.0}, ParseCase{",5", 0.5}, ParseCase{"5,", 5.0},
                    ParseCase{"2,60876352041947E19", 2.60876352041947e19}, ParseCase{"1E-6", 1e-6},
                    ParseCase{"1e+3", 1000.0}, ParseCase{"", std::nullopt},
                    ParseCase{",", std::nullopt}, ParseCase{"49.95", std::nullopt},
                    ParseCase{"1,2,3", std::nullopt}, ParseCase{"12ms", std::nullopt},
                    ParseCase{"1E", std::nullopt}, ParseCase{"N/A", std::nullopt},
                    ParseCase{"1E999", std::nullopt}));

// The texts are compared rather than the doubles, because fifteen digits need not bring back the
// exact double that was written, as with 1/3.
TEST(StrToFloat, RoundTripsFormattedValues) {
    for (const double v : {49.95, 1.0 / 3.0, 2.60876352041947e19, -1e-7, 123456.789}) {
        const auto back = strToFloat(floatToStr(v));
        ASSERT_TRUE(back.has_value()) << v;
        EXPECT_EQ(floatToStr(*back), floatToStr(v));
    }
}

struct ExtendedCase {
    const char* text;
    std::optional<long double> value;  // the literal, rounded once by the compiler
};

class StrToExtendedTest : public testing::TestWithParam<ExtendedCase> {};

// Every bit counts: the scores built on these are truncated to whole points.
TEST_P(StrToExtendedTest, RoundsOnceToTheNearestExtendedValue) {
    // Exact equality is used here: each literal names one correctly rounded long double.
    const auto got = strToExtended(GetParam().text);
    ASSERT_EQ(got.has_value(), GetParam().value.has_value()) << GetParam().text;
    if (got) {
        EXPECT_EQ(*got, *GetParam().value) << GetParam().text;
    }
}

// 1E999 is read here although strToFloat refuses it, and 1E5000 overflows even the extended range.
// Hexadecimal forms and "inf" are refused like any other non-comma text.
INSTANTIATE_TEST_SUITE_P(Values, StrToExtendedTest,
                         testing::Values(
                             // Captions of the analysis; as doubles widened they are other numbers.
                             ExtendedCase{"0,84", 0.84L}, ExtendedCase{"1,568", 1.568L},
                             ExtendedCase{"2,06", 2.06L}, ExtendedCase{"-0,007", -0.007L},
                             ExtendedCase{" 9,98 ", 9.98L}, ExtendedCase{"+3", 3.0L},
                             ExtendedCase{",5", 0.5L}, ExtendedCase{"5,", 5.0L},
                             ExtendedCase{"2,60876352041947E19", 2.60876352041947e19L},
                             ExtendedCase{"1,25E-7", 1.25e-7L},
                             // Beyond a double's range, within the extended one.
                             ExtendedCase{"1E999", 1e999L}, ExtendedCase{"1E5000", std::nullopt},
                             ExtendedCase{"", std::nullopt}, ExtendedCase{"0.84", std::nullopt},
                             ExtendedCase{"1,2,3", std::nullopt}, ExtendedCase{"N/A", std::nullopt},
                             ExtendedCase{"+-1", std::nullopt}, ExtendedCase{"1E", std::nullopt},
                             ExtendedCase{"0x1p3", std::nullopt},
                             ExtendedCase{"inf", std::nullopt}));

TEST(StrToExtended, DiffersFromTheWidenedDouble) {
    // The fault this form exists for: 0,84 as a double is 0.83999999999999996891,
    // the nearest extended value 0.83999999999999999998.
    EXPECT_NE(*strToExtended("0,84"), static_cast<long double>(*strToFloat("0,84")));
    // Narrowed to double, the extended result equals what strToFloat reads, so the two differ only
    // below double precision.
    EXPECT_EQ(static_cast<double>(*strToExtended("0,84")), *strToFloat("0,84"));
}

// The windows take LC_NUMERIC from the user's environment; a locale whose
// separator is "," must change neither the texts nor how they are read.
TEST(NumberTexts, IgnoreTheProcessLocale) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the trailing XXXXXX in place, so the name must end with them and dir must
    // be writable.
    std::string dir = (fs::temp_directory_path() / "ulz_locale_XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // A locale definition with only LC_NUMERIC: decimal point ',' and thousands separator '.'.
    std::ofstream(dir + "/comma.def") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                         "grouping 3\nEND LC_NUMERIC\n";
    // -c makes localedef write its output despite warnings. ANSI_X3.4-1968 is the ASCII character
    // map, and the result goes to dir/comma.
    const std::string make =
        "localedef -c -i " + dir + "/comma.def -f ANSI_X3.4-1968 " + dir + "/comma >/dev/null 2>&1";
    // Its status tells of the categories left out (warnings), not of the
    // one made: the locale itself is tried below.
    [[maybe_unused]] const int made = std::system(make.c_str());
    // The name is copied into a string, because the next setlocale call may overwrite the text the
    // returned pointer refers to.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* oldPath = std::getenv("LOCPATH");
    // Whether LOCPATH was set at all is kept in oldPath, so it can be restored as either unset or
    // its old value.
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("LOCPATH", dir.c_str(), 1);
    const bool switched = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    // The switch counts only if strtod now reads ',' as the decimal point; otherwise the test is
    // skipped below.
    const bool commaLocale = switched && std::strtod("0,5", nullptr) == 0.5;

    // All results are taken while the comma locale is active, and they are checked only after the
    // locale and LOCPATH are restored. This way no failure or skip leaves the process changed.
    const auto extended = strToExtended("1,568");
    const auto plain = strToFloat("1,568");
    const std::string text = floatToStr(1.5);

    std::setlocale(LC_NUMERIC, old.c_str());
    oldPath ? ::setenv("LOCPATH", savedPath.c_str(), 1) : ::unsetenv("LOCPATH");
    std::error_code ec;
    fs::remove_all(dir, ec);
    // The skip comes after cleanup, so the temporary directory is removed either way.
    if (!commaLocale) GTEST_SKIP() << "localedef could not make a locale with \",\"";

    EXPECT_EQ(extended, 1.568L);
    EXPECT_EQ(plain, 1.568);
    EXPECT_EQ(text, "1,5");
}

// Accepts one optional sign and surrounding spaces. Doubled or mixed signs, a bare sign, trailing
// letters, a comma, hexadecimal and 2147483648 (one past the int32 maximum) all return the default
// 7.
TEST(StrToIntDef, DecimalOrDefault) {
    EXPECT_EQ(strToIntDef("512000", 7), 512000);
    EXPECT_EQ(strToIntDef(" -42 ", 7), -42);
    EXPECT_EQ(strToIntDef("+5", 7), 5);
    EXPECT_EQ(strToIntDef("2147483647", 7), 2147483647);
    for (const char* bad :
         {"", " ", "+", "++5", "+-5", "-+5", "--5", "-", "12abc", "1,5", "2147483648", "0x10"}) {
        EXPECT_EQ(strToIntDef(bad, 7), 7) << bad;
    }
}

// The same rules hold in 64 bits: the int64 minimum is accepted, while one past the maximum and
// the exponent form "8e9" give the default.
TEST(StrToInt64Def, DecimalOrDefault) {
    EXPECT_EQ(strToInt64Def("512000", 7), 512000);
    EXPECT_EQ(strToInt64Def(" 10000000000 ", 7), 10000000000);
    EXPECT_EQ(strToInt64Def("+2147483648", 7), 2147483648);
    EXPECT_EQ(strToInt64Def("-9223372036854775808", 7), std::numeric_limits<std::int64_t>::min());
    for (const char* bad : {"", "+", "++5", "12abc", "1,5", "9223372036854775808", "0x10", "8e9"}) {
        EXPECT_EQ(strToInt64Def(bad, 7), 7) << bad;
    }
}

}  // namespace
}  // namespace ulz
