// Following one interface from read to read: which row is it, and do its
// counters continue the previous read or start afresh.
#include "core/traffic/interface_counters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ulz {
namespace {

struct StepCase {
    const char* name;
    InterfaceRow row;  // read after a baseline of eth0 (#2) at 0x1'0000'1000 in, 5000 out
    CounterStep expected;
};

class AdvanceBaselineTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(AdvanceBaselineTest, SamplesOrAFreshBaselineAndTheBaselineMovesToTheRow) {
    const StepCase& c = GetParam();
    CounterBaseline baseline{{2, "eth0"}, 0x1'0000'1000u, 5000};
    const CounterStep step = advanceBaseline(baseline, c.row);
    EXPECT_EQ(step.inSample, c.expected.inSample);
    EXPECT_EQ(step.outSample, c.expected.outSample);
    EXPECT_EQ(step.reset, c.expected.reset);
    EXPECT_EQ(step.inOctets, c.expected.inOctets);
    EXPECT_EQ(step.outOctets, c.expected.outOctets);
    EXPECT_EQ(baseline.owner, identityOf(c.row));
    EXPECT_EQ(baseline.inOctets, c.row.inOctets);
    EXPECT_EQ(baseline.outOctets, c.row.outOctets);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AdvanceBaselineTest,
    ::testing::Values(
        StepCase{"Nothing", {"", 0x1'0000'1000u, 5000, 2, "eth0"}, {0, 0, false}},
        StepCase{
            "OneKoEachWay", {"", 0x1'0000'1400u, 6024, 2, "eth0"}, {100, 100, false, 1024, 1024}},
        // The samples come from the whole counts: 2^32 + 1024 octets are
        // not read as 1024, nor a product beyond 32 bits as its wrap.
        StepCase{"MoreThan2To32",
                 {"", 0x2'0000'1400u, 5000, 2, "eth0"},
                 {419430500, 0, false, 0x1'0000'0400u, 0}},
        StepCase{"ProductBeyond32Bits",
                 {"", 0x1'0000'1000u + 42949673, 5000, 2, "eth0"},
                 {4194304, 0, false, 42949673, 0}},
        // Either counter going back is a restart, not a wrap.
        StepCase{"InCounterBack", {"", 0x1000u, 6024, 2, "eth0"}, {0, 0, true}},
        StepCase{"OutCounterBack", {"", 0x1'0000'1400u, 4999, 2, "eth0"}, {0, 0, true}},
        StepCase{"BothFromZero", {"", 0, 0, 2, "eth0"}, {0, 0, true}},
        // Another interface, even with higher counters, starts afresh.
        StepCase{"OtherIndex", {"", 0x1'0000'1400u, 6024, 7, "eth0"}, {0, 0, true}},
        StepCase{"OtherName", {"", 0x1'0000'1400u, 6024, 2, "eth1"}, {0, 0, true}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FindCase {
    const char* name;
    InterfaceIdentity wanted;
    int foundIndex;  // the index of the row found; -1: none
};

class FindInterfaceTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindInterfaceTest, ByIdentityThenByName) {
    const FindCase& c = GetParam();
    const std::vector<InterfaceRow> rows = {{"lo", 0, 0, 1, "lo"},
                                            {"wlan0", 0, 0, 3, "wlan0"},
                                            {"#5", 0, 0, 5, ""},
                                            {"eth0", 0, 0, 8, "eth0"}};
    const InterfaceRow* found = findInterface(rows, c.wanted);
    EXPECT_EQ(found ? found->index : -1, c.foundIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, FindInterfaceTest,
    ::testing::Values(FindCase{"SameIndexAndName", {3, "wlan0"}, 3},
                      // Recreated: its name under a new index.
                      FindCase{"NameUnderANewIndex", {2, "eth0"}, 8},
                      // Its index now carries another name: not the same interface.
                      FindCase{"IndexUnderAnotherName", {3, "wlan1"}, -1},
                      FindCase{"Gone", {4, "veth0"}, -1},
                      // Without a name only the index can tell.
                      FindCase{"NamelessSameIndex", {5, ""}, 5},
                      FindCase{"NamelessOtherIndex", {6, ""}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulz
