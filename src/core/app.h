// The whole program without its toolkit: the platform services it talks
// to and its four windows, created in the order the program relies on.
#pragma once

#include "core/common/file_writer.h"
#include "core/common/wall_clock.h"
#include "core/latency/pinger.h"
#include "core/latency/prober.h"
#include "core/main_form.h"
#include "core/messages.h"
#include "core/notifier.h"
#include "core/records/history.h"
#include "core/records/history_page.h"
#include "core/result_form.h"
#include "core/settings/ini_file.h"
#include "core/settings/opts_form.h"
#include "core/traffic/interface_table.h"
#include "core/transfer/ftp_client.h"
#include "core/transfer/local_files.h"
#include "core/verification/auth_form.h"

namespace ulz {

struct Services {
    Pinger& pinger;
    Messages& messages;
    IniFile& config;  // config.ini, read only
    IniFile& perso;   // perso.ini, the user's choices
    InterfaceTable& interfaces;
    FtpClient& ftp;
    LocalFiles& files;   // the test transfers' local file
    WallClock& clock;    // the time of each recorded sample
    FileWriter& writer;  // saved reports and exported measurements
    // Where each benchmark is recorded when it ends; none: not recorded.
    HistoryStore* history = nullptr;
    // How the history window reads the history; none: there is none to read.
    HistoryReader readHistory = nullptr;
    // The echo probes of the latency under load; none: the throughput
    // benchmark says it cannot measure it.
    Prober* prober = nullptr;
    // Where the warnings of the measurements go; none: they are not given.
    Notifier* notifier = nullptr;
};

class App {
public:
    explicit App(const Services& services)
        : services(services), Form1(*this), Opts(*this), Result(*this), Auth(*this) {
        // Measure the host the window shows: the lists were filled by program,
        // which raises no change event, so aim the pinger once here.
        Form1.hostChange();
    }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    Services services;
    // Declaration order is creation order: the options window's constructor
    // works on the main window's host list, so the main window comes first.
    MainForm Form1;
    OptsForm Opts;
    ResultForm Result;
    AuthForm Auth;
};

}  // namespace ulz
