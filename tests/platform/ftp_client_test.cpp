// The libcurl FTP client against a real FTP server on the loopback interface
// (tests/support/ftp_server.py on pyftpdlib), in a temporary folder. The
// server is made to misbehave by its options, or stopped and killed.
#include "platform/linux_ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "core/transfer/upload_records.h"
#include "loopback_port.h"
#include "platform/fd.h"
#include "platform/local_files.h"
#include "post_queue.h"
#include "transfer_server.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::ipv6LoopbackUsable;
using test::kPython;
using test::randomBytes;
using test::Recorder;
using test::runProgram;
using test::ServerProcess;
using test::slurp;
using test::spit;
constexpr std::size_t kSmallSize = 1 << 20;
constexpr std::size_t kLargeSize = 8 << 20;
// Slow enough to act in the middle of the large file (4 s), fast enough that
// the small one comes in half a second.
constexpr const char* kSlowRate = "2097152";

bool pyftpdlibAvailable() {
    static const bool available = runProgram({kPython, "-c", "import pyftpdlib"}) == 0;
    return available;
}

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pyftpdlibAvailable()) {
            GTEST_SKIP() << kPython << " cannot import pyftpdlib (Debian package "
                         << "python3-pyftpdlib): no FTP server to test against";
        }
        std::string templ = (fs::temp_directory_path() / "ulz_ftp_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root_ = templ;
        served_ = root_ / "served";
        local_ = root_ / "local";
        fs::create_directories(served_);
        fs::create_directories(local_);
        small_ = randomBytes(kSmallSize, 1);
        large_ = randomBytes(kLargeSize, 2);
        spit(served_ / "f1M", small_);
        spit(served_ / "f8M", large_);
    }

    void TearDown() override {
        // The client goes before the queue it posts to and the server it talks to.
        client_.reset();
        server_.stop();
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

    void startServer(const std::vector<std::string>& options = {},
                     const std::string& address = "127.0.0.1") {
        const std::string error = server_.start(served_, root_, options, address);
        ASSERT_EQ(error, "");
    }

    LinuxFtpClient& makeClient(FtpTimeouts timeouts = {}, const std::string& host = "127.0.0.1") {
        client_.reset();
        client_ = std::make_unique<LinuxFtpClient>(posts_.post(), timeouts);
        client_->setHost(host);
        client_->setPort(server_.port());
        return *client_;
    }

    // Runs posted events on this thread until `done` holds; false when
    // `timeout` passes first.
    bool waitFor(const std::function<bool()>& done, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            posts_.runAll();
            if (done()) return true;
            if (Clock::now() >= deadline) return false;
            posts_.waitForPost(10ms);
        }
    }

    // Lets posted events run for `span`, to see that none comes.
    void idle(Clock::duration span) {
        waitFor([] { return false; }, span);
    }

    bool waitForEnd(const Recorder& recorder, Clock::duration timeout = 15s) {
        return waitFor([&] { return recorder.ended(); }, timeout);
    }

    std::string where() const { return "127.0.0.1:" + std::to_string(server_.port()); }

    fs::path root_, served_, local_;
    std::string small_, large_;
    ServerProcess server_{ULZ_FTP_SERVER_SCRIPT};
    PostQueue posts_;
    std::unique_ptr<LinuxFtpClient> client_;
};

// --- transfers that work

TEST_F(FtpClientTest, DownloadGivesTheSameBytesAndStartThenSuccess) {
    startServer();
    auto& client = makeClient();
    Recorder r;
    client.download("f8M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "testdown.tmp") == large_);
    EXPECT_EQ(client.bytesReceived(), static_cast<std::int32_t>(kLargeSize));
    EXPECT_EQ(client.bytesSent(), 0);
    EXPECT_FALSE(client.connected());
    struct stat st;
    ASSERT_EQ(::lstat((local_ / "testdown.tmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(FtpClientTest, UploadArrivesWholeUnderItsRemoteName) {
    startServer();
    auto& client = makeClient();
    PosixLocalFiles files;
    ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    Recorder r;
    client.upload(local_ / "testup.tmp", "upload", r.events());
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(served_ / "upload") == small_);
    EXPECT_EQ(client.bytesSent(), static_cast<std::int32_t>(kSmallSize));
    EXPECT_EQ(client.bytesReceived(), 0);
    EXPECT_FALSE(client.connected());
}

TEST_F(FtpClientTest, DownloadsOverIpv6Loopback) {
    if (!ipv6LoopbackUsable()) GTEST_SKIP() << "no IPv6 loopback address here";
    startServer({}, "::1");
    auto& client = makeClient({}, "::1");
    Recorder r;
    client.download("f1M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "testdown.tmp") == small_);
}

// Both directions in active mode (EPRT) over IPv6, the address bare or in
// brackets, under each choice that allows it; the client tells where it went.
TEST_F(FtpClientTest, TransfersOverIpv6InBothDirectionsNameTheirAddress) {
    if (!ipv6LoopbackUsable()) GTEST_SKIP() << "no IPv6 loopback address here";
    startServer({}, "::1");
    PosixLocalFiles files;
    ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    for (const char* host : {"::1", "[::1]"}) {
        for (const AddressFamily family : {AddressFamily::Auto, AddressFamily::IPv6}) {
            SCOPED_TRACE(std::string(host) + ", family " + std::to_string(int(family)));
            auto& client = makeClient({}, host);
            client.setFamily(family);
            EXPECT_EQ(client.peerAddress(), "");
            Recorder down, up;
            client.download("f1M", local_ / "testdown.tmp", down.events());
            ASSERT_TRUE(waitForEnd(down));
            EXPECT_EQ(down.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_EQ(client.peerAddress(), "::1");
            client.upload(local_ / "testup.tmp", "upload", up.events());
            ASSERT_TRUE(waitForEnd(up));
            EXPECT_EQ(up.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_TRUE(slurp(served_ / "upload") == small_);
            EXPECT_EQ(client.peerAddress(), "::1");
        }
    }
}

// An address of the other version, or a name without one of the chosen
// version, fails before any connection, saying why and where to change it.
TEST_F(FtpClientTest, ChosenVersionThatTheServerLacksFailsSayingWhy) {
    struct Case {
        const char* host;
        AddressFamily family;
        const char* why;
    };
    const Case cases[] = {
        {"::1", AddressFamily::IPv4, "[::1]:21 : pas d'adresse IPv4"},
        {"[::1]", AddressFamily::IPv4, "[::1]:21 : pas d'adresse IPv4"},
        {"127.0.0.1", AddressFamily::IPv6, "127.0.0.1:21 : pas d'adresse IPv6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        auto& client = makeClient({}, c.host);
        client.setPort(21);
        client.setFamily(c.family);
        Recorder r;
        client.download("f1M", local_ / "testdown.tmp", r.events());
        ASSERT_TRUE(waitForEnd(r));
        EXPECT_EQ(r.failure(), std::string("Échec du téléchargement de f1M depuis ") + c.why +
                                   " (Options > Configurer : Adresses IP)");
        EXPECT_EQ(client.peerAddress(), "");
    }
}

TEST_F(FtpClientTest, DownloadReplacesALinkNamedLikeTheFileNotItsTarget) {
    startServer();
    spit(local_ / "precious", "keep me");
    fs::create_symlink(local_ / "precious", local_ / "testdown.tmp");
    auto& client = makeClient();
    Recorder r;
    client.download("f1M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_EQ(slurp(local_ / "precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(local_ / "testdown.tmp"));
    EXPECT_TRUE(slurp(local_ / "testdown.tmp") == small_);
}

// --- failures

struct RefusalCase {
    const char* name;
    std::vector<std::string> serverOptions;
    FtpDirection direction;
    const char* remoteName;
    bool portWithoutServer;
    // The message after "<host>:<port> : ".
    const char* expected;
};

// Each case ends with one failure and no transaction start; the message names
// the file, the server and why.
TEST_F(FtpClientTest, RefusedTransfersSayWhy) {
    const RefusalCase cases[] = {
        {"missing file",
         {},
         FtpDirection::Download,
         "absent",
         false,
         "550 /absent is not retrievable."},
        {"log-in refused",
         {"--refuse-login"},
         FtpDirection::Download,
         "f1M",
         false,
         "530 Login refused."},
        {"upload into a missing folder",
         {},
         FtpDirection::Upload,
         "nowhere/upload",
         false,
         "550 No such file or directory."},
        {"nothing listens",
         {},
         FtpDirection::Download,
         "f1M",
         true,
         "connexion impossible (connexion refusée)"},
    };
    PosixLocalFiles files;
    ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        auto& client = makeClient();
        if (c.portWithoutServer) client.setPort(closedLoopbackPort());
        Recorder r;
        if (c.direction == FtpDirection::Download) {
            client.download(c.remoteName, local_ / "testdown.tmp", r.events());
        } else {
            client.upload(local_ / "testup.tmp", c.remoteName, r.events());
        }
        ASSERT_TRUE(waitForEnd(r));
        const std::string head = c.direction == FtpDirection::Download
                                     ? "Échec du téléchargement de "
                                     : "Échec de l'envoi de ";
        const std::string toward = c.direction == FtpDirection::Download ? " depuis " : " vers ";
        const std::string server = "127.0.0.1:" + std::to_string(client.port());
        EXPECT_EQ(r.log.size(), 1u);
        EXPECT_EQ(r.failure(), head + c.remoteName + toward + server + " : " + c.expected);
        EXPECT_FALSE(client.connected());
    }
}

struct LocalRefusalCase {
    const char* name;
    FtpDirection direction;
    const char* remoteName;
    std::function<void(const fs::path& local)> prepare;
    // The message after "<host>:<port> : ", {local} standing for the local name.
    const char* expected;
};

// Caught before any connection: the server never hears of these.
TEST_F(FtpClientTest, TransfersRefusedBeforeConnecting) {
    const bool root = ::geteuid() == 0;
    const LocalRefusalCase cases[] = {
        {"empty remote name", FtpDirection::Download, "", [](const fs::path&) {},
         "nom de fichier distant vide"},
        {"line end in the remote name", FtpDirection::Download, "f1M\r\nDELE f8M",
         [](const fs::path&) {}, "nom de fichier distant invalide"},
        {"download over a folder", FtpDirection::Download, "f1M",
         [](const fs::path& local) {
             fs::create_directory(local);
             spit(local / "inside", "x");
         },
         "impossible de supprimer {local} : c'est un dossier"},
        {"upload of a missing file", FtpDirection::Upload, "upload", [](const fs::path&) {},
         "impossible d'ouvrir {local} : fichier ou dossier introuvable"},
        {"upload through a link", FtpDirection::Upload, "upload",
         [](const fs::path& local) {
             spit(local.parent_path() / "secret", "secret");
             fs::create_symlink(local.parent_path() / "secret", local);
         },
         "{local} n'est pas un fichier ordinaire"},
        {"upload of a FIFO", FtpDirection::Upload, "upload",
         [](const fs::path& local) { ASSERT_EQ(::mkfifo(local.c_str(), 0600), 0); },
         "{local} n'est pas un fichier ordinaire"},
        {"upload of a folder", FtpDirection::Upload, "upload",
         [](const fs::path& local) { fs::create_directory(local); },
         "{local} n'est pas un fichier ordinaire"},
        {"upload of another user's file", FtpDirection::Upload, "upload",
         [root](const fs::path& local) {
             spit(local, "theirs");
             // Only root can give a file away; otherwise the case proves nothing.
             if (root) {
                 ASSERT_EQ(::chown(local.c_str(), 65534, 65534), 0);
             }
         },
         root ? "{local} n'appartient pas à l'utilisateur du programme" : nullptr},
    };
    startServer();
    for (const LocalRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected) continue;
        const fs::path local =
            local_ / (c.direction == FtpDirection::Download ? "testdown.tmp" : "testup.tmp");
        fs::remove_all(local);
        c.prepare(local);
        auto& client = makeClient();
        Recorder r;
        if (c.direction == FtpDirection::Download) {
            client.download(c.remoteName, local, r.events());
        } else {
            client.upload(local, c.remoteName, r.events());
        }
        ASSERT_TRUE(waitForEnd(r));
        EXPECT_EQ(r.log.size(), 1u);
        std::string expected = c.expected;
        if (const auto at = expected.find("{local}"); at != std::string::npos) {
            expected.replace(at, 7, local.string());
        }
        EXPECT_TRUE(r.failure().ends_with(where() + " : " + expected)) << r.failure();
    }
    EXPECT_EQ(server_.count("open"), 0);
    EXPECT_EQ(slurp(local_ / "secret"), "secret");
}

struct TimeoutCase {
    const char* name;
    std::vector<std::string> serverOptions;
    bool pauseServer;
    FtpDirection direction;
    FtpTimeouts timeouts;
    const char* expected;
    bool passive = false;
};

// Each limit on its own is short and the others long, so that the message
// shows which phase was timed.
TEST_F(FtpClientTest, EachPhaseHasItsOwnTimeLimit) {
    const TimeoutCase cases[] = {
        {"silent server at log-in",
         {},
         true,
         FtpDirection::Download,
         {.connectAndLogin = 1s, .dataConnection = 20s, .silentData = 20s, .finalReply = 20s},
         "pas de connexion ni d'identification en 1 s"},
        {"no data connection",
         {"--no-data-connection"},
         false,
         FtpDirection::Download,
         {.connectAndLogin = 20s, .dataConnection = 1s, .silentData = 20s, .finalReply = 20s},
         "le serveur n'a pas pu ouvrir la connexion de données vers ce poste en 1 s ; derrière "
         "une box ou un pare-feu, cochez « Mode passif (box, pare-feu) » dans la fenêtre Options "
         "(menu Options, Configurer), ou, sans fenêtre (ulz), mettez passif=1 dans la section "
         "[perso] de perso.ini"},
        {"no final reply to a download",
         {"--no-final-reply"},
         false,
         FtpDirection::Download,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s},
         "pas de réponse finale du serveur en 1 s"},
        {"no final reply to an upload",
         {"--no-final-reply"},
         false,
         FtpDirection::Upload,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s},
         "pas de réponse finale du serveur en 1 s"},
        // Passive mode's data connection is seen open and closed as well.
        {"no final reply to a passive download",
         {"--no-final-reply"},
         false,
         FtpDirection::Download,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s},
         "pas de réponse finale du serveur en 1 s",
         true},
        {"no final reply to a passive upload",
         {"--no-final-reply"},
         false,
         FtpDirection::Upload,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s},
         "pas de réponse finale du serveur en 1 s",
         true},
        // Five bytes a second: never silent, always under the floor.
        {"a trickle",
         {"--rate", "5"},
         false,
         FtpDirection::Download,
         {.connectAndLogin = 20s,
          .dataConnection = 20s,
          .silentData = 20s,
          .finalReply = 20s,
          .slowRateFloor = 1024,
          .slowRateTime = 1s},
         "débit inférieur à 1 ko/s pendant 1 s"},
    };
    PosixLocalFiles files;
    ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        if (c.pauseServer) server_.pause();
        auto& client = makeClient(c.timeouts);
        client.setPassive(c.passive);
        Recorder r;
        if (c.direction == FtpDirection::Download) {
            client.download("f1M", local_ / "testdown.tmp", r.events());
        } else {
            client.upload(local_ / "testup.tmp", "upload", r.events());
        }
        // Well before libcurl's own limits (20 s) would end the transfer.
        ASSERT_TRUE(waitForEnd(r, 10s));
        EXPECT_TRUE(r.failure().ends_with(where() + " : " + c.expected)) << r.failure();
        EXPECT_FALSE(client.connected());
        if (!c.pauseServer) {
            // The time-out closed the control connection too.
            EXPECT_TRUE(waitFor([&] { return server_.count("close") == 1; }, 5s));
        }
        server_.stop();
    }
}

// --- active and passive mode

constexpr const char* kPassiveHint =
    " ; derrière une box ou un pare-feu, cochez « Mode passif (box, pare-feu) » dans la fenêtre "
    "Options (menu Options, Configurer), ou, sans fenêtre (ulz), mettez passif=1 dans la "
    "section [perso] de perso.ini";

struct ActiveRefusalCase {
    const char* name;
    std::vector<std::string> serverOptions;
    FtpDirection direction;
    // The message after "<host>:<port> : le serveur n'a pas pu ouvrir la
    // connexion de données vers ce poste", before the hint; {port} stands for
    // the port the client announced.
    const char* expected;
};

// What a server does when a router's NAT or a firewall keeps it from opening
// active mode's data connection: the message says so and points at passive mode.
TEST_F(FtpClientTest, ActiveModeRefusedByTheServerPointsAtPassiveMode) {
    const ActiveRefusalCase cases[] = {
        {"foreign address, download",
         {"--refuse-port", "foreign"},
         FtpDirection::Download,
         " (501 Rejected data connection to foreign address 127.0.0.1:{port}.)"},
        {"foreign address, upload",
         {"--refuse-port", "foreign"},
         FtpDirection::Upload,
         " (501 Rejected data connection to foreign address 127.0.0.1:{port}.)"},
        {"unreachable address",
         {"--refuse-port", "unreachable"},
         FtpDirection::Download,
         " (425 Can't connect to specified address.)"},
    };
    PosixLocalFiles files;
    ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    for (const ActiveRefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        auto& client = makeClient();
        Recorder r;
        if (c.direction == FtpDirection::Download) {
            client.download("f1M", local_ / "testdown.tmp", r.events());
        } else {
            client.upload(local_ / "testup.tmp", "upload", r.events());
        }
        ASSERT_TRUE(waitForEnd(r));
        EXPECT_EQ(r.log.size(), 1u);
        std::string expected = c.expected;
        if (const auto at = expected.find("{port}"); at != std::string::npos) {
            // The announced port is the client's to choose: take it from the message.
            const std::string& text = r.failure();
            const auto from = text.find("127.0.0.1:", text.find("foreign address"));
            ASSERT_NE(from, std::string::npos) << text;
            const auto end = text.find('.', from + 10);
            expected.replace(at, 6, text.substr(from + 10, end - from - 10));
        }
        EXPECT_EQ(r.failure(), std::string(c.direction == FtpDirection::Download
                                               ? "Échec du téléchargement de f1M depuis "
                                               : "Échec de l'envoi de upload vers ") +
                                   where() +
                                   " : le serveur n'a pas pu ouvrir la connexion de données vers "
                                   "ce poste" +
                                   expected + kPassiveHint);
        server_.stop();
    }
}

struct PassiveCase {
    const char* name;
    std::vector<std::string> serverOptions;
    // The data connection commands the server saw, in order.
    std::vector<std::string> commands;
};

// Passive mode works where active mode cannot, with EPSV or, when the server
// refuses it, with PASV; every transfer takes the mode set before it starts.
TEST_F(FtpClientTest, PassiveModeOpensTheDataConnectionItself) {
    const PassiveCase cases[] = {
        {"EPSV", {"--refuse-port", "foreign"}, {"EPSV", "EPSV"}},
        {"PASV after a refused EPSV",
         {"--refuse-port", "foreign", "--refuse-epsv"},
         {"EPSV", "PASV", "EPSV", "PASV"}},
    };
    for (const PassiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        auto& client = makeClient();
        client.setPassive(true);
        EXPECT_TRUE(client.passive());
        Recorder down;
        client.download("f8M", local_ / "testdown.tmp", down.events());
        ASSERT_TRUE(waitForEnd(down));
        EXPECT_EQ(down.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_TRUE(slurp(local_ / "testdown.tmp") == large_);
        EXPECT_EQ(client.bytesReceived(), static_cast<std::int32_t>(kLargeSize));

        Recorder up;
        client.uploadGenerated(1024000, "upload", up.events());
        ASSERT_TRUE(waitForEnd(up));
        EXPECT_EQ(up.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_EQ(fs::file_size(served_ / "upload"), 1024000u);
        EXPECT_EQ(client.bytesSent(), 1024000);

        std::vector<std::string> commands;
        for (const char* command : {"PORT", "EPSV", "PASV"}) {
            for (int i = 0; i < server_.count(command); ++i) commands.push_back(command);
        }
        std::sort(commands.begin(), commands.end());
        std::vector<std::string> expected = c.commands;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(commands, expected);

        // Back to active mode: the next transfer announces its address again.
        client.setPassive(false);
        Recorder active;
        client.download("f1M", local_ / "testdown.tmp", active.events());
        ASSERT_TRUE(waitForEnd(active));
        EXPECT_NE(active.failure().find("501 Rejected"), std::string::npos) << active.failure();
        EXPECT_EQ(server_.count("PORT"), 1);
        server_.stop();
    }
}

// A port the server announces but keeps shut is the data connection's
// failure, not the server's: the control connection was up.
TEST_F(FtpClientTest, APassivePortThatCannotBeReachedIsNamed) {
    for (const bool epsv : {true, false}) {
        SCOPED_TRACE(epsv ? "EPSV" : "PASV");
        std::vector<std::string> options = {"--passive-port", std::to_string(closedLoopbackPort())};
        if (!epsv) options.push_back("--refuse-epsv");
        startServer(options);
        auto& client = makeClient();
        client.setPassive(true);
        Recorder r;
        client.download("f1M", local_ / "testdown.tmp", r.events());
        ASSERT_TRUE(waitForEnd(r));
        EXPECT_EQ(r.failure(), "Échec du téléchargement de f1M depuis " + where() +
                                   " : connexion de données impossible vers le port annoncé "
                                   "(mode passif, connexion refusée)");
        server_.stop();
    }
}

// A generated upload far beyond any file of the program: the server gets
// every record, while the client holds little memory and writes no file.
TEST_F(FtpClientTest, AGeneratedUploadIsMadeAsItIsSent) {
    constexpr std::int64_t kSize = 300'000'000;
    const auto peakKiB = [] {
        rusage usage{};
        EXPECT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
        return usage.ru_maxrss;
    };
    const long peakBefore = peakKiB();
    startServer();
    auto& client = makeClient();
    Recorder r;
    client.uploadGenerated(kSize, "upload", r.events());
    ASSERT_TRUE(waitForEnd(r, 120s));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    ASSERT_EQ(fs::file_size(served_ / "upload"), static_cast<std::uintmax_t>(kSize));
    EXPECT_EQ(client.bytesSent(), static_cast<std::int32_t>(static_cast<std::uint32_t>(kSize)));

    // The peak may have been reached before this test: what the upload added
    // to it is what counts, and the whole stays small too where no sanitizer
    // keeps freed memory aside.
    const long peakAfter = peakKiB();
    EXPECT_LT(peakAfter - peakBefore, 100 * 1024) << "KiB added to the peak resident set";
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(peakAfter, 100 * 1024) << "peak resident set, KiB";
#endif
    EXPECT_TRUE(fs::is_empty(local_));
    EXPECT_FALSE(fs::exists(fs::current_path() / "testdown.tmp"));

    // Every record, read back in pieces.
    std::ifstream in(served_ / "upload", std::ios::binary);
    std::string expected(1 << 20, '\0'), got(1 << 20, '\0');
    for (std::int64_t at = 0; at < kSize; at += static_cast<std::int64_t>(got.size())) {
        const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(1 << 20, kSize - at));
        got.resize(piece);
        expected.resize(piece);
        in.read(got.data(), static_cast<std::streamsize>(piece));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(piece));
        fillUploadRecords(at, expected.data(), expected.size());
        ASSERT_TRUE(got == expected) << "bytes from " << at;
    }
    fs::remove(served_ / "upload");
}

TEST_F(FtpClientTest, AServerSilentAfterTheTransferDoesNotSpoilIt) {
    startServer({"--no-quit-reply"});
    auto& client = makeClient(
        {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s});
    Recorder r;
    client.download("f1M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitForEnd(r, 10s));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "testdown.tmp") == small_);
}

TEST_F(FtpClientTest, AServerThatFreezesMidTransferTimesOut) {
    startServer({"--rate", kSlowRate});
    auto& client = makeClient(
        {.connectAndLogin = 15s, .dataConnection = 30s, .silentData = 2s, .finalReply = 30s});
    Recorder r;
    client.download("f8M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitFor([&] { return client.bytesReceived() > 0; }, 10s));
    server_.pause();
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log.front(), "start");
    EXPECT_TRUE(r.failure().ends_with(where() + " : aucun octet n'a circulé pendant 2 s"))
        << r.failure();
    EXPECT_FALSE(client.connected());
    EXPECT_LT(client.bytesReceived(), static_cast<std::int32_t>(kLargeSize));
}

TEST_F(FtpClientTest, AServerKilledMidTransferIsALostConnection) {
    startServer({"--rate", kSlowRate});
    auto& client = makeClient();
    Recorder r;
    client.download("f8M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitFor([&] { return client.bytesReceived() > 0; }, 10s));
    server_.kill();
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log.front(), "start");
    EXPECT_TRUE(r.failure().ends_with(where() + " : connexion perdue")) << r.failure();
    EXPECT_FALSE(client.connected());
}

// --- the data connection's round-trip time

// What dataConnectionRttMs() gave while a transfer ran, read every `period`
// from its start (the analysis reads it at each 100 ms tick).
struct RttSamples {
    std::vector<double> present;
    int absent = 0;

    double median() const {
        std::vector<double> sorted = present;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
};

class FtpRoundTripTest : public FtpClientTest {
protected:
    RttSamples sampleUntilEnd(const Recorder& r, Clock::duration period) {
        RttSamples samples;
        const auto deadline = Clock::now() + 30s;
        while (!r.ended() && Clock::now() < deadline) {
            waitFor([&] { return r.ended(); }, period);
            if (r.ended() || r.log.empty()) continue;
            if (const auto rtt = client_->dataConnectionRttMs()) {
                samples.present.push_back(*rtt);
            } else {
                ++samples.absent;
            }
        }
        return samples;
    }

    // A download and an upload in each mode; `check` sees what each gave.
    void transferBothWays(std::int64_t uploadSize,
                          const std::function<void(const char*, const RttSamples&)>& check) {
        auto& client = makeClient();
        EXPECT_FALSE(client.dataConnectionRttMs()) << "before any transfer";
        for (const bool passive : {false, true}) {
            client.setPassive(passive);
            Recorder down;
            client.download("f1M", local_ / "testdown.tmp", down.events());
            check(passive ? "passive download" : "active download", sampleUntilEnd(down, 50ms));
            EXPECT_EQ(down.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_FALSE(client.dataConnectionRttMs()) << "after a download";

            Recorder up;
            client.uploadGenerated(uploadSize, "upload", up.events());
            check(passive ? "passive upload" : "active upload", sampleUntilEnd(up, 50ms));
            EXPECT_EQ(up.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_FALSE(client.dataConnectionRttMs()) << "after an upload";
        }
    }
};

// Known while a download runs, in both modes; nothing before, between and
// after the transfers. (An upload's connection on loopback may be done at
// once: the socket buffers take the whole upload, the connection closes, and
// the server reads it at its pace. The shaped line below holds it open.)
TEST_F(FtpRoundTripTest, KnownOnlyWhileTheDataConnectionIsOpen) {
    // 512 KiB/s: the server lets the first 512 KiB go at once, then the rest
    // of the megabyte takes a second.
    startServer({"--rate", "524288"});
    transferBothWays(1024000, [](const char* what, const RttSamples& samples) {
        SCOPED_TRACE(what);
        if (std::string(what).ends_with("upload")) return;
        // The first tick may come before the data connection carried anything.
        EXPECT_GE(samples.present.size(), 5u);
        EXPECT_LE(samples.absent, 2);
        for (const double rtt : samples.present) {
            EXPECT_GT(rtt, 0.0);
            // The receiver's estimate counts the throttling server's pauses.
            EXPECT_LT(rtt, 1000.0);
        }
    });
}

// Loopback shaped to 4 Mbit/s (tbf) in a network namespace of the test
// process's own: the transfer's own packets wait in the shaper's queue, a few
// milliseconds (the kernel keeps the queue of a local sender short). A
// download's side only acknowledges, so the kernel's smoothed round-trip
// time (tcpi_rtt) keeps the handshake's, some microseconds: the receiver's
// estimate is the one that sees the queue.
TEST_F(FtpRoundTripTest, FollowsTheQueueOfAShapedLine) {
    if (::geteuid() != 0) GTEST_SKIP() << "shaping a loopback of its own needs root";
    // This thread goes into a network namespace of its own, and back at the
    // end: the server started from it and the client's worker stay there.
    const Fd home(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(home.get(), 0) << std::strerror(errno);
    ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
    struct GoHome {
        int fd;
        ~GoHome() { EXPECT_EQ(::setns(fd, CLONE_NEWNET), 0) << std::strerror(errno); }
    } goHome{home.get()};
    const std::string ip = "/usr/sbin/ip", tc = "/usr/sbin/tc";
    ASSERT_EQ(runProgram({ip, "link", "set", "lo", "up", "mtu", "1500", "gso_max_segs", "1"}), 0);
    ASSERT_EQ(runProgram({tc, "qdisc", "add", "dev", "lo", "root", "tbf", "rate", "4mbit", "burst",
                          "8kb", "latency", "500ms"}),
              0);
    startServer();
    transferBothWays(512000, [](const char* what, const RttSamples& samples) {
        SCOPED_TRACE(what);
        ASSERT_GE(samples.present.size(), 5u);
        EXPECT_GE(samples.median(), 1.0) << ::testing::PrintToString(samples.present);
        EXPECT_LT(samples.median(), 500.0) << ::testing::PrintToString(samples.present);
    });
}

// --- stopping

TEST_F(FtpClientTest, DisconnectSilencesTheTransferAndTheNextOneWorks) {
    startServer({"--rate", kSlowRate});
    auto& client = makeClient();
    Recorder first;
    client.download("f8M", local_ / "testdown.tmp", first.events());
    ASSERT_TRUE(waitFor([&] { return first.log.size() == 1 && client.bytesReceived() > 0; }, 10s));
    EXPECT_TRUE(client.connected());

    client.disconnect();
    EXPECT_FALSE(client.connected());
    // Asked for at once: it waits for the worker to drop the first one.
    Recorder second;
    client.download("f1M", local_ / "second.tmp", second.events());
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(second.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "second.tmp") == small_);
    EXPECT_EQ(client.bytesReceived(), static_cast<std::int32_t>(kSmallSize));

    // Both control connections are closed, the first one long before its file was through.
    EXPECT_TRUE(waitFor([&] { return server_.count("close") == 2; }, 5s));
    EXPECT_EQ(server_.count("open"), 2);
    idle(1500ms);
    EXPECT_EQ(first.log, (std::vector<std::string>{"start"}));
    EXPECT_LT(fs::file_size(local_ / "testdown.tmp"), kLargeSize);
}

TEST_F(FtpClientTest, DestroyingTheClientStopsTheTransferSilently) {
    startServer({"--rate", kSlowRate});
    auto& client = makeClient();
    Recorder r;
    client.download("f8M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitFor([&] { return client.bytesReceived() > 0; }, 10s));
    client_.reset();
    EXPECT_TRUE(waitFor([&] { return server_.count("close") == 1; }, 5s));
    idle(1s);
    EXPECT_LE(r.log.size(), 1u);
}

// The window's close waits for the client's destructor: it must not wait
// long when the server has fallen silent in the middle of the data.
TEST_F(FtpClientTest, DestroyingTheClientDuringASilenceTakesUnderASecond) {
    startServer({"--stall-after", "262144"});
    auto& client = makeClient();
    Recorder r;
    client.download("f8M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitFor([&] { return client.bytesReceived() >= 262144; }, 10s));
    idle(400ms);
    const auto start = Clock::now();
    client_.reset();
    const auto took = Clock::now() - start;
    // Well within the second the close may take: libcurl's own waits last up to a second.
    EXPECT_LT(took, 500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
}

TEST_F(FtpClientTest, DisconnectWhenIdleIsHarmless) {
    startServer();
    auto& client = makeClient();
    client.disconnect();
    EXPECT_FALSE(client.connected());
    Recorder r;
    client.download("f1M", local_ / "testdown.tmp", r.events());
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
}

// --- a standard server from Debian: proftpd

constexpr const char* kProftpd = "/usr/sbin/proftpd";

// proftpd (Debian's proftpd-basic) as a test server: anonymous log-ins, as
// its own example configuration sets them up, uploads only in "incoming",
// overwriting nothing (its default). Started on a free loopback port with a
// configuration in the test's folder; it needs root, to take the user "ftp".
class Proftpd {
public:
    ~Proftpd() { stop(); }

    // Empty on success, else why the server is not there.
    std::string start(const fs::path& folder, bool removalAllowed) {
        folder_ = folder;
        const fs::path anonymous = folder / "ftp";
        fs::create_directories(anonymous / "incoming");
        // The anonymous user reaches its root (proftpd checks that as the
        // user, before it locks the session in), reads it, and writes only
        // in incoming.
        fs::permissions(folder.parent_path(), fs::perms(0711));
        fs::permissions(folder, fs::perms(0755));
        fs::permissions(anonymous, fs::perms(0755));
        if (::chown((anonymous / "incoming").c_str(), ftpUid_, static_cast<gid_t>(-1)) != 0) {
            return "cannot give incoming to the user ftp";
        }
        port_ = closedLoopbackPort();
        const std::string incomingRights = removalAllowed ? "STOR DELE READ" : "STOR";
        spit(folder / "proftpd.conf",
             "ServerType standalone\n"
             "ServerName \"ulz test\"\n"
             "Port " +
                 std::to_string(port_) +
                 "\n"
                 "DefaultAddress 127.0.0.1\n"
                 "SocketBindTight on\n"
                 "UseIPv6 off\n"
                 "User nobody\n"
                 "Group nogroup\n"
                 "PidFile " +
                 (folder / "proftpd.pid").string() +
                 "\n"
                 "ScoreboardFile " +
                 (folder / "scoreboard").string() +
                 "\n"
                 "DelayTable " +
                 (folder / "delay").string() +
                 "\n"
                 "SystemLog " +
                 (folder / "system.log").string() +
                 "\n"
                 "ExtendedLog " +
                 (folder / "commands.log").string() +
                 " WRITE\n"
                 "TransferLog none\n"
                 "WtmpLog off\n"
                 "UseReverseDNS off\n"
                 "RequireValidShell off\n"
                 "<Anonymous " +
                 anonymous.string() +
                 ">\n"
                 "  User ftp\n"
                 "  Group nogroup\n"
                 "  UserAlias anonymous ftp\n"
                 "  <Directory *>\n"
                 "    <Limit WRITE>\n"
                 "      DenyAll\n"
                 "    </Limit>\n"
                 "  </Directory>\n"
                 "  <Directory incoming>\n"
                 "    <Limit READ WRITE>\n"
                 "      DenyAll\n"
                 "    </Limit>\n"
                 "    <Limit " +
                 incomingRights +
                 ">\n"
                 "      AllowAll\n"
                 "    </Limit>\n"
                 "  </Directory>\n"
                 "</Anonymous>\n");
        const std::string config = (folder / "proftpd.conf").string();
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execl(kProftpd, kProftpd, "-n", "-q", "-c", config.c_str(), nullptr);
            ::_exit(127);
        }
        if (pid_ < 0) return "fork failed";
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (accepts()) return {};
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "proftpd exited at start: " + slurp(folder / "system.log");
            }
            std::this_thread::sleep_for(20ms);
        }
        stop();
        return "proftpd did not listen within 10 s";
    }

    void stop() { test::endChild(pid_); }

    int port() const { return port_; }
    fs::path incoming() const { return folder_ / "ftp" / "incoming"; }
    // The write commands the server was given, one a line ("STOR incoming/upload").
    std::string commands() const { return slurp(folder_ / "commands.log"); }
    void setFtpUid(uid_t uid) { ftpUid_ = uid; }

private:
    bool accepts() const {
        const Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    uid_t ftpUid_ = 0;
};

struct StandardServerCase {
    const char* name;
    bool removalAllowed;
};

// Benchmarks one after the other, as a timer runs them, against a server
// that overwrites nothing: each upload works. Where the server lets the
// program remove what it uploaded, every upload keeps the name "upload" and
// nothing is left; where it does not, each upload after the first goes
// under a name of its own. The uploads go to the folder the entry names.
TEST_F(FtpClientTest, UploadsInARowWorkOnAServerThatOverwritesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "proftpd needs root to serve as the user ftp";
    if (!fs::exists(kProftpd)) GTEST_SKIP() << kProftpd << " is missing (proftpd-basic)";
    const struct passwd* ftp = ::getpwnam("ftp");
    if (ftp == nullptr) GTEST_SKIP() << "no user ftp (proftpd-basic makes it)";
    constexpr std::int64_t kUploadSize = 1024000;
    std::string records(static_cast<std::size_t>(kUploadSize), '\0');
    fillUploadRecords(0, records.data(), records.size());
    for (const StandardServerCase c : {StandardServerCase{"removal refused", false},
                                       StandardServerCase{"removal allowed", true}}) {
        SCOPED_TRACE(c.name);
        Proftpd server;
        server.setFtpUid(ftp->pw_uid);
        const fs::path folder = root_ / (c.removalAllowed ? "allowed" : "refused");
        ASSERT_EQ(server.start(folder, c.removalAllowed), "");
        auto& client = makeClient();
        client.setHost("ftp://127.0.0.1:" + std::to_string(server.port()) + "/incoming/");
        client.setPassive(true);
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE("upload " + std::to_string(run));
            Recorder r;
            client.uploadGenerated(kUploadSize, "upload", r.events());
            ASSERT_TRUE(waitForEnd(r));
            EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_EQ(client.bytesSent(), static_cast<std::int32_t>(kUploadSize));
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(server.incoming())) {
            left.push_back(entry.path().filename().string());
            EXPECT_TRUE(slurp(entry.path()) == records) << left.back();
        }
        std::sort(left.begin(), left.end());
        const std::string commands = server.commands();
        if (c.removalAllowed) {
            EXPECT_TRUE(left.empty()) << left.front();
            EXPECT_NE(commands.find("STOR incoming/upload"), std::string::npos) << commands;
            EXPECT_NE(commands.find("DELE incoming/upload"), std::string::npos) << commands;
            EXPECT_EQ(commands.find("upload-"), std::string::npos) << commands;
            // The files to download may lie in the folder too.
            spit(server.incoming() / "f1M", small_);
            Recorder down;
            client.download("f1M", local_ / "testdown.tmp", down.events());
            ASSERT_TRUE(waitForEnd(down));
            EXPECT_EQ(down.log, (std::vector<std::string>{"start", "success"}));
            EXPECT_TRUE(slurp(local_ / "testdown.tmp") == small_);
        } else {
            ASSERT_EQ(left.size(), 3u);
            EXPECT_EQ(left[0], "upload");
            EXPECT_TRUE(left[1].starts_with("upload-")) << left[1];
            EXPECT_TRUE(left[2].starts_with("upload-")) << left[2];
        }
        client_.reset();
        server.stop();
    }
}

}  // namespace
}  // namespace ulz
