// The fixed-width rules the figures rest on: conversions that saturate
// instead of being undefined, the roundings of single precision, and the
// 32-bit wraps of the counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/common/fixed_arith.h"

namespace ulz {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

struct TruncateCase {
    const char* name;
    long double value;
    std::int32_t expected;
};

class TruncateTest : public ::testing::TestWithParam<TruncateCase> {};

// Both overloads follow the same rule; the double one sees the value rounded
// to double first, which none of the cases below changes.
TEST_P(TruncateTest, TowardZeroSaturatingNanIsZero) {
    const TruncateCase& c = GetParam();
    EXPECT_EQ(truncateToInt32(c.value), c.expected);
    EXPECT_EQ(truncateToInt32(static_cast<double>(c.value)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TruncateTest,
    ::testing::Values(
        TruncateCase{"PositiveFraction", 2.9L, 2}, TruncateCase{"NegativeFraction", -2.9L, -2},
        TruncateCase{"JustBelowTheTop", 2147483646.5L, 2147483646},
        TruncateCase{"TopFraction", 2147483647.5L, kMax},
        TruncateCase{"OneAboveTheTop", 2147483648.0L, kMax},
        TruncateCase{"BottomFraction", -2147483648.5L, kMin},
        TruncateCase{"OneBelowTheBottom", -2147483649.0L, kMin}, TruncateCase{"Huge", 1e300L, kMax},
        TruncateCase{"HugeNegative", -1e300L, kMin},
        TruncateCase{"Infinity", std::numeric_limits<long double>::infinity(), kMax},
        TruncateCase{"NegativeInfinity", -std::numeric_limits<long double>::infinity(), kMin},
        TruncateCase{"NaN", std::numeric_limits<long double>::quiet_NaN(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SingleCase {
    const char* name;
    float sum;
    long double addend;
    float expected;
};

class AddSingleTest : public ::testing::TestWithParam<SingleCase> {};

// The sum is formed in extended precision and rounded once to single: 2^24 + 1
// is a tie that rounds to even, 2^24 + 1.5 is not and rounds up, and so does a
// sum whose deciding fraction only the extended format holds (double loses it).
TEST_P(AddSingleTest, OneRoundingAtTheStore) {
    const SingleCase& c = GetParam();
    EXPECT_EQ(addSingle(c.sum, c.addend), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sums, AddSingleTest,
    ::testing::Values(SingleCase{"Exact", 1.5f, 2.25L, 3.75f},
                      SingleCase{"TieToEven", 16777216.0f, 1.0L, 16777216.0f},
                      SingleCase{"AboveTheTie", 16777216.0f, 1.5L, 16777218.0f},
                      SingleCase{"SmallAddendLost", 16777216.0f, 0.25L, 16777216.0f},
                      SingleCase{"ExtendedFractionDecides", 16777216.0f, 1.0L + 0x1p-30L,
                                 16777218.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloorViaDouble, GoesThroughDoubleFirst) {
    // Within half a double step below 98: rounds to 98 on the way, so the
    // floor is 98 where floorl would give 97.
    EXPECT_EQ(floorViaDouble(98.0L - 0x1p-50L), 98.0);
    EXPECT_EQ(floorViaDouble(98.0L - 0x1p-40L), 97.0);
    EXPECT_EQ(floorViaDouble(-0.5L), -1.0);
}

struct CounterCase {
    const char* name;
    std::uint32_t now, last;
    std::uint32_t expected;
};

class CounterSampleWrapTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(CounterSampleWrapTest, HundredthsOfAKoIn32Bits) {
    const CounterCase& c = GetParam();
    EXPECT_EQ(counterSample(c.now, c.last), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Deltas, CounterSampleWrapTest,
                         ::testing::Values(CounterCase{"Plain", 10240, 0, 1000},
                                           CounterCase{"BelowOneHundredth", 10, 0, 0},
                                           // 200 octets across the wrap of the counter.
                                           CounterCase{"CounterWrap", 100, 4294967196u, 19},
                                           // The largest delta whose product still fits.
                                           CounterCase{"LargestBeforeTheProductWraps", 42949672, 0,
                                                       4194303},
                                           // One more and the product wraps to 4.
                                           CounterCase{"ProductWraps", 42949673, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OctetCase {
    const char* name;
    std::uint64_t octets;
    std::uint32_t expected;
};

class OctetSampleTest : public ::testing::TestWithParam<OctetCase> {};

TEST_P(OctetSampleTest, HundredthsOfAKoOfTheWholeCount) {
    const OctetCase& c = GetParam();
    EXPECT_EQ(octetSample(c.octets), c.expected);
    // Where the 32-bit product fits, both give the same sample.
    if (c.octets <= 42949672) {
        EXPECT_EQ(octetSample(c.octets), counterSample(static_cast<std::uint32_t>(c.octets), 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, OctetSampleTest,
    ::testing::Values(OctetCase{"Nothing", 0, 0}, OctetCase{"Plain", 10240, 1000},
                      OctetCase{"LargestThirtyTwoBitProduct", 42949672, 4194303},
                      OctetCase{"ProductBeyond32Bits", 42949673, 4194304},
                      OctetCase{"OneGigabitForASecond", 125000000, 12207031},
                      OctetCase{"TenGigabitsForASecond", 1250000000, 122070312},
                      OctetCase{"Beyond2To32", 0x1'0000'0400u, 419430500},
                      OctetCase{"LargestSlot", 21990232555u, 2147483647},
                      OctetCase{"BeyondTheSlots", 21990232556u, 2147483647},
                      OctetCase{"Huge", ~std::uint64_t{0}, 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

struct SubCase {
    const char* name;
    std::int32_t a, b;
    std::int32_t expected;
};

class WrappingSubTest : public ::testing::TestWithParam<SubCase> {};

TEST_P(WrappingSubTest, WrapsInsteadOfOverflowing) {
    const SubCase& c = GetParam();
    EXPECT_EQ(wrappingSub(c.a, c.b), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Differences, WrappingSubTest,
                         ::testing::Values(SubCase{"Plain", 5, 3, 2}, SubCase{"Negative", 3, 5, -2},
                                           SubCase{"BelowTheBottom", kMin, 1, kMax},
                                           SubCase{"AboveTheTop", kMax, -1, kMin},
                                           SubCase{"AcrossTheWholeRange", kMax, kMin, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulz
