// What the windows make of a report that `ulz` printed, for the system test
// of `ulz`: the program's core with fake services, as the windows drive it.
//
//   ulz_report_check replay-ping HOST...
//       reads "HOST RTT" lines (RTT in whole ms, "null" for a time-out), the
//       replies of a ping benchmark in order, gives them to the benchmark of
//       the main window over HOST... and prints the results window's lines
//   ulz_report_check verify-ping MIN MOY MAX COUP SCORE CERTIFICATE
//   ulz_report_check verify-debit DEB PERTE INST BURST SCOR CERTIFICATE
//       types the figures into the verification window's ping or throughput
//       group, clicks "Vérifier" and prints its message; exit 0 when certified
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/verification/auth_form.h"
#include "fakes.h"

namespace {

int usage() {
    std::fputs(
        "usage: ulz_report_check replay-ping HOST... < replies\n"
        "       ulz_report_check verify-ping MIN MOY MAX COUP SCORE CERTIFICATE\n"
        "       ulz_report_check verify-debit DEB PERTE INST BURST SCOR CERTIFICATE\n",
        stderr);
    return 2;
}

int replayPing(const std::vector<std::string>& hosts) {
    ulz::test::FakeProgram program;
    ulz::App& app = program.start();
    ulz::MainForm& form = app.Form1;
    form.host.items = hosts;
    form.host.select(0);
    form.hostChange();
    form.Button2Click();
    std::string line;
    int n = 0;
    while (std::getline(std::cin, line)) {
        std::istringstream fields(line);
        std::string host, rtt;
        if (!(fields >> host >> rtt)) continue;
        ++n;
        if (!form.PingCollect.enabled) {
            std::fprintf(stderr, "reply %d (%s) after the benchmark ended\n", n, line.c_str());
            return 1;
        }
        if (host != form.host.text) {
            std::fprintf(stderr, "reply %d from %s while the benchmark is on %s\n", n, host.c_str(),
                         form.host.text.c_str());
            return 1;
        }
        // One request a tick, its reply before the next tick, as in the program.
        form.PingCollectTimer();
        program.clock.advance(1000);
        program.pinger.reply(rtt == "null" ? ulz::Pinger::kTimeoutMs
                                           : static_cast<std::uint32_t>(std::stoul(rtt)));
    }
    if (!app.Result.window.visible) {
        std::fprintf(stderr, "the benchmark did not reach its report after %d replies\n", n);
        return 1;
    }
    for (const std::string& l : app.Result.Memo.lines) std::printf("%s\n", l.c_str());
    return 0;
}

int verify(bool ping, char** figures) {
    ulz::test::FakeProgram program;
    ulz::AuthForm& auth = program.start().Auth;
    ulz::Edit* edits[] = {&auth.min, &auth.moy, &auth.max, &auth.coup, &auth.score, &auth.certif};
    ulz::Edit* debitEdits[] = {&auth.deb,   &auth.perte, &auth.inst,
                               &auth.burst, &auth.scor,  &auth.certi};
    for (int i = 0; i < 6; ++i) (ping ? edits : debitEdits)[i]->text = figures[i];
    ping ? auth.Button1Click() : auth.Button2Click();
    if (program.messages.messages.empty()) return 1;
    const std::string& said = program.messages.messages.back();
    std::printf("%s\n", said.c_str());
    return said == ulz::kCertifiedMessage ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "replay-ping") == 0) {
        return replayPing(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (argc == 8 && std::strcmp(argv[1], "verify-ping") == 0) return verify(true, argv + 2);
    if (argc == 8 && std::strcmp(argv[1], "verify-debit") == 0) return verify(false, argv + 2);
    return usage();
}
