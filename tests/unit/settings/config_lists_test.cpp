// The lists the main window reads from config.ini at start: the hosts of the
// ping box and the test files, each sized by a count key the user may edit.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using test::FakeProgram;

struct CountCase {
    const char* name;
    std::optional<const char*> count;  // the text of both count keys; empty: absent
    std::size_t hosts;                 // host items: the first, then keys 4 up to the count
    std::size_t files;                 // test files: keys 1 up to the count
};

class ConfigListsTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ConfigListsTest, CountKeysSizeTheListsWithinBounds) {
    const CountCase& c = GetParam();
    FakeProgram program;
    program.config.set("ping", "4", "192.0.2.4");
    program.config.set("ftp", "1", "fic1M");
    program.config.set("ftp", "2", "fic4M");
    if (c.count) {
        program.config.set("ping", "1", *c.count);
        program.config.set("ftp", "0", *c.count);
    }
    const MainForm& form = program.start().Form1;

    // Keys past the written ones read as the defaults. The first host is the
    // options window's choice for the region; the list read here follows it.
    std::vector<std::string> hosts{"192.0.2.4"};
    hosts.resize(c.hosts - 1, "localhost");
    ASSERT_FALSE(form.host.items.empty());
    EXPECT_EQ(std::vector<std::string>(form.host.items.begin() + 1, form.host.items.end()), hosts);
    std::vector<std::string> files{"fic1M", "fic4M"};
    files.resize(c.files, "Erreur");
    EXPECT_EQ(form.cbFic.items, files);
    EXPECT_EQ(form.cbFic.itemIndex, c.files > 0 ? 0 : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ConfigListsTest,
    ::testing::Values(CountCase{"Absent", std::nullopt, 4, 1}, CountCase{"Normal", "5", 3, 5},
                      CountCase{"Zero", "0", 1, 0}, CountCase{"Negative", "-3", 4, 1},
                      CountCase{"LowestInt", "-2147483648", 4, 1},
                      CountCase{"NotANumber", "beaucoup", 4, 1},
                      // Bounded like the options window's lists.
                      CountCase{"Thousand", "1003", 1001, 1000},
                      CountCase{"PastTheBound", "5000", 1001, 1000},
                      CountCase{"TopOfTheIntRange", "2147483647", 1001, 1000},
                      CountCase{"HexTopOfTheIntRange", "0x7FFFFFFF", 1001, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulz
