// Entry of `ulz`, the command-line program: the measurements of the windows
// in a terminal, for machines without a display. Privileges are given up
// before anything else runs, as in the window program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "cli/bench_command.h"
#include "cli/event_loop.h"
#include "cli/history_commands.h"
#include "cli/ping_command.h"
#include "core/app.h"
#include "platform/linux_services.h"
#include "platform/privileges.h"
#include "platform/settings_folder.h"
#include "platform/sqlite_history.h"

namespace {

// The exit codes listed here are the ones returned by runCommand and closeStandardOutput:
// usageError gives 2 and runBench's kWarningStatus gives 3.
constexpr const char* kUsage =
    "Usage : ulz [--settings DOSSIER] COMMANDE [OPTIONS]\n"
    "Mesure une ligne Internet sans fenêtre.\n"
    "\n"
    "Commandes :\n"
    "  ping HÔTE [-c NOMBRE] [-i SECONDES]\n"
    "      le test statistique de ping : une ligne par réponse, puis les\n"
    "      chiffres finaux ; NOMBRE réponses (sans -c : jusqu'à Ctrl-C),\n"
    "      une requête toutes les SECONDES (1 par défaut)\n"
    "  bench ping\n"
    "      le benchmark de ping sur les hôtes de config.ini ; écrit son rapport\n"
    "      tel que la fenêtre des résultats le montre, certificat compris\n"
    "  bench debit [--interface NOM] [--down BPS] [--up BPS]\n"
    "      le benchmark de débit sur l'interface et le forfait de perso.ini\n"
    "      (ou ceux donnés) ; écrit son rapport de même ; avec l'option « Prévenir\n"
    "      si le débit descendant est sous X % du forfait N fois de suite »\n"
    "      (perso.ini : alerte=1, alerte_seuil=X, alerte_fois=N), écrit l'alerte\n"
    "      sur la sortie d'erreur quand elle se vérifie\n"
    "  monitor [--interval SECONDES] [--probes N]\n"
    "      surveille les hôtes de config.ini : toutes les SECONDES (300 par défaut),\n"
    "      N sondes (20 par défaut) vers chacun, un enregistrement par hôte dans\n"
    "      l'historique ; jusqu'à Ctrl-C ou SIGTERM\n"
    "  history [--since DATE] [--kind ping|debit|monitor] [--csv|--json]\n"
    "      ce que l'historique contient (DATE : 2026-12-01 ou 2026-12-01 18:30)\n"
    "\n"
    "Options :\n"
    "  --json              un document JSON en fin de mesure (chaque chiffre un\n"
    "                      nombre), au lieu des lignes\n"
    "  --settings DOSSIER  lit config.ini et perso.ini dans DOSSIER, comme\n"
    "                      UlvekLineZelk\n"
    "  --help              affiche cette aide\n"
    "  --version           affiche la version\n"
    "\n"
    "L'historique : $XDG_DATA_HOME/UlvekLineZelk/history.sqlite\n"
    "(~/.local/share/UlvekLineZelk/history.sqlite).\n"
    "\n"
    "Code de sortie : 0 quand la mesure a eu lieu, 1 quand elle a échoué,\n"
    "2 pour une commande mal formée, 3 quand le benchmark de débit a eu lieu\n"
    "et que l'alerte de débit se vérifie ; 1 aussi quand la sortie standard\n"
    "n'a pas pu être écrite.\n";

// The message boxes of the windows, on the terminal.
class TerminalMessages final : public ulz::Messages {
public:
    // Messages share stdout with the command's output, so closeStandardOutput's check covers them
    // too.
    void showMessage(const std::string& text) override {
        std::fprintf(stdout, "%s\n", plain(text).c_str());
    }
    void showError(const std::string& text) override {
        // Counted for the bench, which reads it through BenchTerminal::errorsShown.
        ++errorsShown;
        std::fprintf(stderr, "ulz : %s\n", plain(text).c_str());
    }
    std::optional<std::string> askSavePath(const ulz::SaveRequest&) override {
        // A save request always gets no path.
        return std::nullopt;
    }

    int errorsShown = 0;

private:
    static std::string plain(std::string text) {
        // Only the '\r' of each CRLF is erased: "a\r\nb" becomes "a\nb", and a lone '\r' stays.
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    }
};

int usageError(const std::string& message) {
    // The message, a blank line, then the whole usage, all on stderr; 2 is the code for a
    // malformed command.
    std::fprintf(stderr, "ulz : %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

// A standard descriptor that the caller closed is taken by /dev/null, so
// that no file the program opens (the history, a settings file, a socket)
// becomes its standard output. Standard output gets it read-only: what is
// written to it fails as it would on the closed descriptor, and is said.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a descriptor that is really closed (EBADF) is replaced; an open one, or another
        // fcntl error, is left as it is.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Standard error gets a writable /dev/null, so its messages vanish without failing; open
        // takes the lowest free number, which is fd itself once the lower ones are held.
        const int held = ::open("/dev/null", (fd == 2 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        // dup2 leaves the new descriptor without close-on-exec, unlike the O_CLOEXEC one it
        // copies.
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// What was written on standard output, flushed and closed: output lost on
// the way (a full disk, a closed descriptor) is a failure of the command,
// said on stderr, whatever the measurement gave.
int closeStandardOutput(int status) {
    // errno is cleared before each call, so `why` holds the error of fflush or, failing that, of
    // fclose.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    int why = flushed ? 0 : errno;
    // ferror also catches a write that failed earlier even when the final flush succeeds; in that
    // case no reason is known.
    const bool lost = !flushed || std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 && why == 0) why = errno;
    // With nothing lost, the command's own status passes through, 3 included.
    if (!lost && why == 0) return status;
    if (why != 0) {
        std::fprintf(stderr, "ulz : la sortie standard n'a pas pu être écrite (%s)\n",
                     std::strerror(why));
    } else {
        std::fprintf(stderr, "ulz : la sortie standard n'a pas pu être écrite\n");
    }
    // Replaces any status, 0 and 3 included.
    return 1;
}

int runCommand(int argc, char* argv[]);

}  // namespace

int main(int argc, char* argv[]) {
    // Runs before anything opens a file, so the numbers 0 to 2 are already held.
    holdStandardDescriptors();
    // Every path, --help and --version included, goes through the standard output check.
    return closeStandardOutput(runCommand(argc, argv));
}

namespace {

int runCommand(int argc, char* argv[]) {
    ulz::StartUp start;
    try {
        // Comes before the arguments are read; its result keeps start.icmp and start.probeIcmp,
        // which LinuxServices takes later.
        start = ulz::giveUpPrivileges();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ulz : impossible de renoncer aux privilèges (%s)\n", e.what());
        return 1;
    }

    std::string settingsDir;
    bool json = false;
    std::vector<char*> rest;
    // Global options are taken wherever they stand, before or after the command: "ulz ping HOST
    // --json" sets json. Everything else goes to `rest` in order.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // --help and --version return at once, even when other arguments are malformed.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("ulz %s\n", ULZ_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--json") == 0) {
            json = true;
            continue;
        }
        if (std::strcmp(arg, "--settings") == 0) {
            // A missing or empty folder name is a usage error.
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return usageError("--settings attend un dossier");
            settingsDir = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (rest.empty()) return usageError("quelle commande ?");
    const std::string command = rest.front();
    const int commandArgc = static_cast<int>(rest.size()) - 1;
    // The command's own arguments, without the command word.
    char* const* commandArgv = rest.data() + 1;
    // Declared here so the parsed options outlive the branches and reach the run calls below.
    ulz::cli::PingArguments ping;
    ulz::cli::BenchArguments bench;
    ulz::cli::MonitorArguments monitor;
    if (command == "ping") {
        ping = ulz::cli::parsePingArguments(commandArgc, commandArgv);
        if (!ping.error.empty()) return usageError(ping.error);
        ping.options.json = json;
    } else if (command == "bench") {
        bench = ulz::cli::parseBenchArguments(commandArgc, commandArgv);
        if (!bench.error.empty()) return usageError(bench.error);
        bench.options.json = json;
    } else if (command == "monitor") {
        monitor = ulz::cli::parseMonitorArguments(commandArgc, commandArgv);
        if (!monitor.error.empty()) return usageError(monitor.error);
        // monitor prints its lines but has no JSON form.
        if (json) return usageError("monitor n'a pas de --json : ulz history --json le lit");
    } else if (command == "history") {
        const ulz::cli::HistoryArguments history =
            ulz::cli::parseHistoryArguments(commandArgc, commandArgv);
        if (!history.error.empty()) return usageError(history.error);
        // The global --json stands for history's own, and clashes with --csv in the same way.
        if (json && history.options.format == ulz::cli::HistoryOptions::Format::Csv) {
            return usageError("--csv ou --json, pas les deux");
        }
        ulz::cli::HistoryOptions options = history.options;
        if (json) options.format = ulz::cli::HistoryOptions::Format::Json;
        const std::string path = ulz::SqliteHistory::defaultPath();
        if (path.empty()) {
            // No data folder at all: the history's own message says so.
            std::fprintf(stderr, "ulz : %s\n", ulz::SqliteHistory(path).message().c_str());
            return 1;
        }
        return ulz::cli::runHistory(path, options, stdout, stderr);
    } else {
        return usageError("commande inconnue : " + command);
    }

    try {
        // Until here SIGINT and SIGTERM end the program at once, as `ulz
        // history` keeps them. Blocked before any thread starts, so that
        // every thread leaves them to the loop.
        ulz::cli::blockTerminationSignals();
        ulz::cli::endOnUntakenTermination();
        const ulz::SettingsPaths settings =
            ulz::prepareSettings(ulz::currentSettingsPlaces(settingsDir));
        // Declared before services, so services, whose posting callback holds &loop, is destroyed
        // first.
        ulz::cli::EventLoop loop;
        // The platform layers hand their events to the loop through post, from whatever thread
        // they run on.
        ulz::LinuxServices services(
            settings, [&loop](std::function<void()> f) { loop.post(std::move(f)); },
            std::move(start.icmp), std::move(start.probeIcmp));
        TerminalMessages messages;
        ulz::cli::ObservedPinger pinger(services.pinger);
        ulz::HistoryOnDemand history;
        ulz::cli::KeptWarnings warnings;
        // pinger here is the ObservedPinger wrapping services.pinger, so the App's pings pass
        // through it.
        ulz::Services used{
            pinger,       messages,       services.config, services.perso,  services.interfaces,
            services.ftp, services.files, services.clock,  services.writer, &history};
        used.prober = &services.prober;
        // The App's notifications are kept rather than shown, for the bench to print after its
        // report.
        used.notifier = &warnings;
        ulz::App app(used);
        if (command == "monitor") {
            // The monitor probes the hosts that the App loaded into its main form's host list.
            return ulz::cli::runMonitor(pinger, services.clock, history, app.Form1.host.items, loop,
                                        monitor.options, stdout, stderr);
        }
        if (command == "ping") {
            return ulz::cli::runPing(app, pinger, loop, ping.options, stdout, stderr);
        }
        // Only bench is left at this point; the progress line is shown when stderr is a terminal.
        const ulz::cli::BenchTerminal terminal{stdout, stderr, ::isatty(STDERR_FILENO) == 1,
                                               &messages.errorsShown, &warnings};
        return ulz::cli::runBench(app, pinger, loop, bench.options, terminal);
    } catch (const std::exception& e) {
        // A setup failure, such as eventfd or signalfd being refused, ends with 1.
        std::fprintf(stderr, "ulz : %s\n", e.what());
        return 1;
    }
}

}  // namespace
