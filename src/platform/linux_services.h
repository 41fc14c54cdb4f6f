// The program's real services on Linux, built in one place for the program
// entry, the benchmark probes and the system tests.
#pragma once

#include <string>
#include <utility>

#include "core/app.h"
#include "core/settings/settings.h"
#include "core/settings/settings_location.h"
#include "platform/linux_ftp_client.h"
#include "platform/linux_ini_file.h"
#include "platform/linux_interface_table.h"
#include "platform/linux_pinger.h"
#include "platform/linux_prober.h"
#include "platform/local_files.h"
#include "platform/posix_file_writer.h"
#include "platform/wall_clock.h"

namespace ulz {

struct LinuxServices {
    // settingsDir: the folder of config.ini and perso.ini, ending with '/'.
    // post: runs a callable later on the GUI thread, where the pinger's and
    // the FTP client's events must arrive. timeouts: the transfers' limits
    // (the tests shorten them).
    LinuxServices(const std::string& settingsDir, const LinuxPinger::Post& post,
                  FtpTimeouts timeouts = {})
        : config(settingsDir + kConfigFileName),
          perso(settingsDir + kPersoFileName),
          pinger(post),
          prober(post),
          ftp(post, timeouts) {}

    // The two settings files where locateSettings put them; heldIcmp and
    // heldProbeIcmp: the raw sockets opened at the program's start for the
    // pinger and for the prober (see privileges.h).
    LinuxServices(const SettingsPaths& paths, const LinuxPinger::Post& post,
                  RawIcmpSockets heldIcmp = {}, RawIcmpSockets heldProbeIcmp = {})
        : config(paths.config),
          perso(paths.perso),
          pinger(post, std::move(heldIcmp)),
          prober(post, std::move(heldProbeIcmp)),
          ftp(post) {}

    Services services(Messages& messages) {
        Services s{pinger, messages, config, perso, interfaces, ftp, files, clock, writer};
        s.prober = &prober;
        return s;
    }

    LinuxIniFile config;
    LinuxIniFile perso;
    LinuxPinger pinger;
    LinuxProber prober;
    LinuxFtpClient ftp;
    LinuxInterfaceTable interfaces;
    PosixLocalFiles files;
    LinuxWallClock clock;
    PosixFileWriter writer;
};

}  // namespace ulz
