// Giving up privileges at the program's start: which environment variables
// a privileged start removes, and what a process holds afterwards (run in a
// child, as the change is for good).
#include "platform/privileges.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ulz {
namespace {

struct VariableCase {
    const char* name;
    bool loadsCode;
};

class LoadsCode : public ::testing::TestWithParam<VariableCase> {};

TEST_P(LoadsCode, NamesCodeOrWhereToFindIt) {
    EXPECT_EQ(loadsCode(GetParam().name), GetParam().loadsCode) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Variables, LoadsCode,
    ::testing::Values(
        // Qt's plugins and where it looks for them.
        VariableCase{"QT_PLUGIN_PATH", true}, VariableCase{"QT_QPA_PLATFORM_PLUGIN_PATH", true},
        VariableCase{"QT_QPA_GENERIC_PLUGINS", true}, VariableCase{"QT_QPA_PLATFORMTHEME", true},
        VariableCase{"QT_STYLE_OVERRIDE", true}, VariableCase{"QT_IM_MODULE", true},
        VariableCase{"QT_XCB_GL_INTEGRATION", true}, VariableCase{"QT_DEBUG_PLUGINS", true},
        VariableCase{"QML2_IMPORT_PATH", true},
        // The libraries under Qt.
        VariableCase{"GTK_MODULES", true}, VariableCase{"GIO_EXTRA_MODULES", true},
        VariableCase{"LIBGL_DRIVERS_PATH", true}, VariableCase{"__EGL_VENDOR_LIBRARY_DIRS", true},
        VariableCase{"VK_LAYER_PATH", true}, VariableCase{"OPENSSL_CONF", true},
        // What only tunes the loaded code, and the rest of the environment.
        VariableCase{"QT_QPA_PLATFORM", false}, VariableCase{"QT_SCALE_FACTOR", false},
        VariableCase{"QT_ACCESSIBILITY", false}, VariableCase{"HOME", false},
        VariableCase{"XDG_CONFIG_HOME", false}, VariableCase{"DISPLAY", false},
        VariableCase{"PATH", false}, VariableCase{"QT", false}, VariableCase{"", false}),
    [](const auto& info) {
        return info.param.name[0] ? std::string(info.param.name) : std::string("Empty");
    });

TEST(VariablesLoadingCode, ByNameNotByValue) {
    const char* const environment[] = {
        "HOME=/home/a", "QT_PLUGIN_PATH=/tmp/p",     "XDG_DATA_DIRS=QT_PLUGIN_PATH=x",
        "GTK_MODULES",  "QT_QPA_PLATFORM=offscreen", "QT_QPA_GENERIC_PLUGINS=evdevmouse=a=b",
        nullptr};
    EXPECT_EQ(
        variablesLoadingCode(environment),
        (std::vector<std::string>{"QT_PLUGIN_PATH", "GTK_MODULES", "QT_QPA_GENERIC_PLUGINS"}));
    EXPECT_TRUE(variablesLoadingCode(nullptr).empty());
}

// A line "Name:\tvalue" of /proc/self/status.
std::string statusField(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return "?";
}

bool datagramIcmpAllowed() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s < 0) return false;
    ::close(s);
    return true;
}

// What a child that gave up its privileges reports, one "key=value" per line.
std::string afterGivingUp() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::ostringstream out;
        try {
            const StartUp start = giveUpPrivileges();
            std::ifstream in("/proc/self/status");
            const std::string status{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
            for (const char* name : {"CapInh", "CapPrm", "CapEff", "CapAmb", "NoNewPrivs"}) {
                out << name << '=' << statusField(status, name) << '\n';
            }
            const int packet = ::socket(AF_PACKET, SOCK_RAW, 0);
            out << "packet="
                << (packet >= 0      ? "opened"
                    : errno == EPERM ? "EPERM"
                                     : "other")
                << '\n';
            const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            out << "raw=" << (raw >= 0 ? "opened" : "refused") << '\n';
            out << "heldV4=" << (start.icmp.v4.get() >= 0) << '\n';
            out << "heldV6=" << (start.icmp.v6.get() >= 0) << '\n';
            // The prober's own pair: a raw socket's filter keeps one identifier.
            out << "probeV4=" << (start.probeIcmp.v4.get() >= 0) << '\n';
            out << "probeV6=" << (start.probeIcmp.v6.get() >= 0) << '\n';
            out << "distinct="
                << (start.icmp.v4.get() < 0 || start.icmp.v4.get() != start.probeIcmp.v4.get())
                << '\n';
        } catch (const std::exception& e) {
            out << "error=" << e.what() << '\n';
        }
        const std::string text = out.str();
        [[maybe_unused]] const auto n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// Run as root in CI, the child starts with every capability; as a user, with none.
TEST(GiveUpPrivileges, LeavesNoCapabilityAndKeepsTheRawSockets) {
    const bool root = ::geteuid() == 0;
    const bool datagram = datagramIcmpAllowed();
    const std::string report = afterGivingUp();

    EXPECT_EQ(report.find("error="), std::string::npos) << report;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        EXPECT_NE(report.find(std::string(set) + "=0000000000000000\n"), std::string::npos)
            << set << " in\n"
            << report;
    }
    EXPECT_NE(report.find("packet=EPERM\n"), std::string::npos) << report;
    EXPECT_NE(report.find("raw=refused\n"), std::string::npos) << report;
    if (root) {
        EXPECT_NE(report.find("NoNewPrivs=1\n"), std::string::npos) << report;
    }
    // Raw sockets only where the unprivileged ones are refused, and only with the right.
    const bool held = root && !datagram;
    for (const char* pair : {"heldV4=", "heldV6=", "probeV4=", "probeV6="}) {
        EXPECT_NE(report.find(std::string(pair) + (held ? "1" : "0")), std::string::npos) << report;
    }
    EXPECT_NE(report.find("distinct=1"), std::string::npos) << report;
}

}  // namespace
}  // namespace ulz
