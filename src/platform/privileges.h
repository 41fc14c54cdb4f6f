// The privileges the program may have been given (a file capability such as
// cap_net_raw, setuid, or a start as root): the raw ICMP sockets that need
// them are opened at the very start, then every privilege is given up for
// good, before any library can load code that the user chose.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/echo_socket.h"

namespace ulz {

class PrivilegeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StartUp {
    // Open only when the unprivileged datagram socket was refused and the
    // process could still open raw ones; the pinger uses them for good.
    RawIcmpSockets icmp;
    // The same for the latency probes: a raw socket's filter keeps the
    // replies of one identifier, so each echo service has sockets of its own.
    RawIcmpSockets probeIcmp;
    // The kernel marked the start as privileged (AT_SECURE: file
    // capabilities, setuid, setgid): the environment and the command line
    // come from someone less trusted than the program.
    bool secure = false;
};

// Call first thing in main, before any library may load a plugin or module.
// With AT_SECURE, first removes the environment variables that make a library
// load code (see loadsCode); then opens the raw ICMP sockets if needed; then
// gives up every capability (effective, permitted, inheritable, ambient, and
// the bounding set where the process may) and a setuid or setgid identity,
// and forbids gaining any back through exec. Throws PrivilegeError when a
// privilege stays.
StartUp giveUpPrivileges();

// Whether an environment variable names code for a library to load, or a
// folder where to look for it: Qt's plugins, styles, themes, input methods,
// QML imports; GTK, GIO and GDK modules; OpenGL, EGL, Vulkan and video
// drivers; OpenSSL engines and configuration. Qt's own settings of scale, font
// size, accessibility and the platform's name (chosen among the installed
// plugins) stay.
bool loadsCode(std::string_view variable);

// The names of those variables in an environment ("NAME=value" entries,
// null-terminated array as `environ`).
std::vector<std::string> variablesLoadingCode(const char* const* environment);

}  // namespace ulz
