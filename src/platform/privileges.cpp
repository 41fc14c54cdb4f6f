// Opening the ICMP sockets that need a privilege, then giving up every
// privilege, with the kernel's own calls (capget, capset, prctl, setresuid).
#include "platform/privileges.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace ulz {

namespace {

// Qt's variables that only tune what is already loaded: screen scale, font
// size, accessibility, and the platform plugin's name, which Qt looks up in
// its installed folders once the plugin paths are gone.
constexpr std::array<std::string_view, 10> kHarmlessQtVariables = {
    "QT_QPA_PLATFORM",
    "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_ENABLE_HIGHDPI_SCALING",
    "QT_SCALE_FACTOR_ROUNDING_POLICY",
    "QT_FONT_DPI",
    "QT_ACCESSIBILITY",
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON",
    "QT_USE_PHYSICAL_DPI",
};

// Libraries below Qt that load modules or drivers named by the environment.
// glibc itself already drops LD_PRELOAD, LD_LIBRARY_PATH, GCONV_PATH and the
// like when AT_SECURE is set.
constexpr std::array<std::string_view, 44> kCodeVariables = {
    "QML_IMPORT_PATH",
    "QML2_IMPORT_PATH",
    "QTDIR",
    "GTK_MODULES",
    "GTK3_MODULES",
    "GTK_PATH",
    "GTK_EXE_PREFIX",
    "GTK_DATA_PREFIX",
    "GTK_IM_MODULE",
    "GTK_IM_MODULE_FILE",
    "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR",
    "GIO_USE_VFS",
    "GSETTINGS_BACKEND",
    "GDK_PIXBUF_MODULEDIR",
    "GDK_PIXBUF_MODULE_FILE",
    "GST_PLUGIN_PATH",
    "GST_PLUGIN_PATH_1_0",
    "GST_PLUGIN_SYSTEM_PATH",
    "GST_PLUGIN_SYSTEM_PATH_1_0",
    "LIBGL_DRIVERS_PATH",
    "LIBGL_DRIVERS_DIR",
    "MESA_LOADER_DRIVER_OVERRIDE",
    "GBM_BACKENDS_PATH",
    "EGL_DRIVERS_PATH",
    "__EGL_VENDOR_LIBRARY_DIRS",
    "__EGL_VENDOR_LIBRARY_FILENAMES",
    "__EGL_EXTERNAL_PLATFORM_CONFIG_DIRS",
    "__GLX_VENDOR_LIBRARY_NAME",
    "__GLX_FORCE_VENDOR_LIBRARY_0",
    "VK_ICD_FILENAMES",
    "VK_DRIVER_FILES",
    "VK_ADD_DRIVER_FILES",
    "VK_LAYER_PATH",
    "VK_ADD_LAYER_PATH",
    "VK_INSTANCE_LAYERS",
    "LIBVA_DRIVERS_PATH",
    "LIBVA_DRIVER_NAME",
    "VDPAU_DRIVER_PATH",
    "XLOCALEDIR",
    "OPENSSL_CONF",
    "OPENSSL_CONF_INCLUDE",
    "OPENSSL_ENGINES",
    "OPENSSL_MODULES",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The capability sets of this process, both 32-bit halves.
struct Capabilities {
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};

    bool any() const {
        return std::any_of(data.begin(), data.end(), [](const auto& d) {
            return d.permitted != 0 || d.effective != 0 || d.inheritable != 0;
        });
    }
};

Capabilities readCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    Capabilities caps;
    if (::syscall(SYS_capget, &header, caps.data.data()) != 0) {
        throw PrivilegeError(std::string("capget : ") + std::strerror(errno));
    }
    return caps;
}

// Raw sockets when the system refuses the unprivileged datagram socket; a
// process without CAP_NET_RAW gets none, which is no error here.
RawIcmpSockets openIcmpSockets() {
    RawIcmpSockets sockets;
    Fd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (datagram.get() >= 0) return sockets;
    sockets.v4.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
    sockets.v6.reset(::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMPV6));
    return sockets;
}

void removeVariablesLoadingCode() {
    for (const auto& name : variablesLoadingCode(environ)) ::unsetenv(name.c_str());
}

// A setuid or setgid start: the real identity becomes every identity.
// Returns whether the identity changed.
bool giveUpIdentity() {
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    ::getresuid(&ruid, &euid, &suid);
    ::getresgid(&rgid, &egid, &sgid);
    if (ruid == euid && ruid == suid && rgid == egid && rgid == sgid) return false;
    // The group first: once the user identity is gone, so is the right to change it.
    if (::setresgid(rgid, rgid, rgid) != 0 || ::setresuid(ruid, ruid, ruid) != 0) {
        throw PrivilegeError(std::string("setresuid : ") + std::strerror(errno));
    }
    return true;
}

void giveUpCapabilities(bool forbidExecGains) {
    // Ambient capabilities would pass to every program started from here.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
        throw PrivilegeError(std::string("PR_CAP_AMBIENT_CLEAR_ALL : ") + std::strerror(errno));
    }
    // The bounding set needs CAP_SETPCAP (root has it; a file capability
    // such as cap_net_raw does not): emptied where the process may.
    for (int cap = 0; cap < 64; ++cap) {
        const int held = ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0);
        if (held < 0) break;  // beyond the kernel's last capability
        if (held == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) break;
    }
    if (forbidExecGains && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        throw PrivilegeError(std::string("PR_SET_NO_NEW_PRIVS : ") + std::strerror(errno));
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
    if (::syscall(SYS_capset, &header, none.data()) != 0) {
        throw PrivilegeError(std::string("capset : ") + std::strerror(errno));
    }
}

}  // namespace

bool loadsCode(std::string_view variable) {
    if (variable.starts_with("QT_")) return !listed(kHarmlessQtVariables, variable);
    return listed(kCodeVariables, variable);
}

std::vector<std::string> variablesLoadingCode(const char* const* environment) {
    std::vector<std::string> names;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (loadsCode(name)) names.emplace_back(name);
    }
    return names;
}

StartUp giveUpPrivileges() {
    StartUp start;
    start.secure = ::getauxval(AT_SECURE) != 0;
    if (start.secure) removeVariablesLoadingCode();
    start.icmp = openIcmpSockets();
    start.probeIcmp = openIcmpSockets();

    const bool privileged = readCapabilities().any() || ::getuid() == 0;
    const bool changedIdentity = giveUpIdentity();
    giveUpCapabilities(privileged || changedIdentity || start.secure);

    if (readCapabilities().any()) {
        throw PrivilegeError("des capacités restent après capset");
    }
    return start;
}

}  // namespace ulz
