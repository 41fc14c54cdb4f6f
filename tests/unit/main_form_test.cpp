// Closing the main window: the chosen interface is saved, and a refused save
// is told once without keeping the program from ending.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fakes.h"

namespace ulz {
namespace {

using Items = std::vector<std::string>;

struct CloseCase {
    std::string name;
    bool refused;
    Items writes;
    Items errors;
};
std::ostream& operator<<(std::ostream& os, const CloseCase& c) {
    return os << c.name;
}

class MainCloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MainCloseTest, SavesTheInterfaceAndClosesEvenWhenRefused) {
    const CloseCase& c = GetParam();
    test::FakeProgram program;
    program.interfaces.rows = {{"lo (loopback)", 0, 0, 1, "lo"},
                               {"eth0 (Ethernet)", 0, 0, 2, "eth0"}};
    program.perso.refuseWrites = c.refused;
    MainForm& form = program.start().Form1;
    form.cbIf.select(1);

    form.FormClose();

    EXPECT_EQ(program.perso.writes, c.writes);
    EXPECT_EQ(program.messages.errors, c.errors);
    EXPECT_EQ(program.messages.messages, Items{});
    EXPECT_FALSE(form.window.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainCloseTest,
    ::testing::Values(CloseCase{"Saved", false, {"perso/interface=1"}, {}},
                      CloseCase{"Refused", true, {}, {"Impossible d'écrire dans /fake/perso.ini"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ulz
