// The transfer client's HTTP and HTTPS transfers against a real server on the
// loopback interface (tests/support/http_server.py, Python's standard
// library), with a CA and a server certificate that the tests make with
// openssl in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/address_family.h"
#include "core/transfer/upload_records.h"
#include "loopback_port.h"
#include "platform/linux_ftp_client.h"
#include "platform/local_files.h"
#include "post_queue.h"
#include "transfer_server.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::kPython;
using test::randomBytes;
using test::Recorder;
using test::runProgram;
using test::ServerProcess;
using test::slurp;
using test::spit;

constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr std::size_t kSmallSize = 1 << 20;
constexpr std::size_t kLargeSize = 8 << 20;
constexpr const char* kSlowRate = "2097152";

// A CA and a certificate it signed for 127.0.0.1, and another CA that signed
// nothing here. Made once for all the tests, in a folder of their own.
struct Certificates {
    fs::path folder, ca, otherCa, cert, key;

    bool make() {
        std::string templ = (fs::temp_directory_path() / "ulz_tls_XXXXXX").string();
        if (!::mkdtemp(templ.data())) return false;
        folder = templ;
        ca = folder / "ca.pem";
        otherCa = folder / "other-ca.pem";
        cert = folder / "server.pem";
        key = folder / "server.key";
        const std::string ec = "ec_paramgen_curve:prime256v1";
        const auto newCa = [&](const fs::path& pem, const fs::path& caKey, const char* name) {
            return runProgram({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes",
                               "-keyout", caKey, "-out", pem, "-days", "2", "-subj",
                               std::string("/CN=") + name}) == 0;
        };
        spit(folder / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        return newCa(ca, folder / "ca.key", "ULZ test CA") &&
               newCa(otherCa, folder / "other-ca.key", "ULZ other CA") &&
               runProgram({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
                           key, "-out", folder / "server.csr", "-subj", "/CN=127.0.0.1"}) == 0 &&
               runProgram({kOpenssl, "x509", "-req", "-in", folder / "server.csr", "-CA", ca,
                           "-CAkey", folder / "ca.key", "-CAcreateserial", "-out", cert, "-days",
                           "2", "-extfile", folder / "ext.cnf"}) == 0;
    }
    ~Certificates() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates_ = std::make_unique<Certificates>();
        if (!certificates_->make()) certificates_.reset();
    }
    static void TearDownTestSuite() { certificates_.reset(); }

    void SetUp() override {
        if (!fs::exists(kPython) || !fs::exists(kOpenssl)) {
            GTEST_SKIP() << kPython << " and " << kOpenssl << " are needed";
        }
        ASSERT_NE(certificates_, nullptr) << "openssl did not make the certificates";
        std::string templ = (fs::temp_directory_path() / "ulz_http_XXXXXX").string();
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
        PosixLocalFiles files;
        ASSERT_TRUE(files.writeNew(local_ / "testup.tmp", small_));
    }

    void TearDown() override {
        client_.reset();
        server_.stop();
        second_.stop();
        if (!root_.empty()) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }

    static std::vector<std::string> tls(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--cert", certificates_->cert.string(), "--key",
                                       certificates_->key.string()});
        return options;
    }

    void startServer(const std::vector<std::string>& options = {}) {
        ASSERT_EQ(server_.start(served_, root_, options, "127.0.0.1"), "");
    }

    std::string url(const char* scheme, const std::string& path = "/") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(server_.port()) + path;
    }

    LinuxFtpClient& makeClient(const std::string& entry, const std::string& caBundle = {},
                               FtpTimeouts timeouts = {}) {
        client_.reset();
        client_ = std::make_unique<LinuxFtpClient>(posts_.post(), timeouts);
        client_->setHost(entry);
        client_->setPort(21);
        client_->setCaBundle(caBundle);
        return *client_;
    }

    void transfer(LinuxFtpClient& client, FtpDirection direction, const std::string& name,
                  Recorder& r) {
        if (direction == FtpDirection::Download) {
            client.download(name, local_ / "testdown.tmp", r.events());
        } else {
            client.upload(local_ / "testup.tmp", name, r.events());
        }
    }

    bool waitFor(const std::function<bool()>& done, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            posts_.runAll();
            if (done()) return true;
            if (Clock::now() >= deadline) return false;
            posts_.waitForPost(10ms);
        }
    }

    bool waitForEnd(const Recorder& r, Clock::duration timeout = 15s) {
        return waitFor([&] { return r.ended(); }, timeout);
    }

    static inline std::unique_ptr<Certificates> certificates_;
    fs::path root_, served_, local_;
    std::string small_, large_;
    ServerProcess server_{ULZ_HTTP_SERVER_SCRIPT};
    ServerProcess second_{ULZ_HTTP_SERVER_SCRIPT};
    PostQueue posts_;
    std::unique_ptr<LinuxFtpClient> client_;
};

// --- transfers that work

TEST_F(HttpClientTest, DownloadsAndUploadsOverHttpAndHttps) {
    struct Case {
        const char* scheme;
        const char* path;
    };
    for (const Case c : {Case{"http", "/"}, Case{"https", "/"}, Case{"http", "/hop/3/"},
                         Case{"https", "/hop/3"}}) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.path);
        const bool https = std::string(c.scheme) == "https";
        startServer(https ? tls({"--hop-status", "307"})
                          : std::vector<std::string>{"--hop-status", "307"});
        auto& client = makeClient(url(c.scheme, c.path), certificates_->ca);
        Recorder down;
        transfer(client, FtpDirection::Download, "f8M", down);
        ASSERT_TRUE(waitForEnd(down));
        EXPECT_EQ(down.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_TRUE(slurp(local_ / "testdown.tmp") == large_);
        EXPECT_EQ(client.bytesReceived(), static_cast<std::int32_t>(kLargeSize));
        EXPECT_FALSE(client.connected());

        // A redirected POST sends its body again, and the counter starts over with it.
        Recorder up;
        transfer(client, FtpDirection::Upload, "upload", up);
        ASSERT_TRUE(waitForEnd(up));
        EXPECT_EQ(up.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_TRUE(slurp(served_ / "upload") == small_);
        // The body alone: neither the request's headers nor the TLS records.
        EXPECT_EQ(client.bytesSent(), static_cast<std::int32_t>(kSmallSize));
        EXPECT_EQ(client.bytesReceived(), 0);
        fs::remove(served_ / "upload");

        // The benchmark's upload: records made as they are sent, made again
        // from the start when a redirection asks for the body anew.
        constexpr std::int64_t kGenerated = 1024050;
        std::string records(static_cast<std::size_t>(kGenerated), '\0');
        fillUploadRecords(0, records.data(), records.size());
        Recorder generated;
        client.uploadGenerated(kGenerated, "upload", generated.events());
        ASSERT_TRUE(waitForEnd(generated));
        EXPECT_EQ(generated.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_TRUE(slurp(served_ / "upload") == records);
        EXPECT_EQ(client.bytesSent(), static_cast<std::int32_t>(kGenerated));
        fs::remove(served_ / "upload");
        server_.stop();
    }
}

// libcurl writes a response's body to the standard output unless told
// otherwise: the upload's "OK" must not reach the program's terminal.
TEST_F(HttpClientTest, AnUploadWritesNothingToTheStandardOutput) {
    startServer();
    auto& client = makeClient(url("http"));
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ASSERT_GE(savedStdout, 0);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    Recorder r;
    transfer(client, FtpDirection::Upload, "upload", r);
    const bool ended = waitForEnd(r);
    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ::close(pipeFds[1]);
    char buffer[64];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    ::close(pipeFds[0]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_LE(got, 0) << std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

// A proxy named in the environment is not used: the line is measured to the
// server itself.
TEST_F(HttpClientTest, TheEnvironmentsProxyIsNotUsed) {
    startServer();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    ::setenv("http_proxy", proxy.c_str(), 1);
    auto& client = makeClient(url("http"));
    Recorder r;
    transfer(client, FtpDirection::Download, "f1M", r);
    const bool ended = waitForEnd(r);
    ::unsetenv("http_proxy");
    ASSERT_TRUE(ended);
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
}

// --- failures

struct RefusalCase {
    const char* name;
    // The entry, {http} and {https} standing for the two servers' origins.
    const char* entry;
    FtpDirection direction;
    const char* remoteName;
    // The CA bundle: "ca", "other", "" (the system's), or a path.
    std::string caBundle;
    // The message after "<server> : ".
    const char* expected;
    // Whether a request reached the server.
    bool connects;
};

TEST_F(HttpClientTest, RefusedTransfersSayWhy) {
    // In the test's own folder: under a fixed name in /tmp, the same test of
    // another build tree, run at the same time, removed it at its end.
    const std::string groupWritable = (root_ / "group_writable_ca.pem").string();
    const RefusalCase cases[] = {
        {"missing file", "{http}/", FtpDirection::Download, "absent", "", "HTTP/1.1 404 Not Found",
         true},
        {"upload to a missing place", "{http}/nowhere/", FtpDirection::Upload, "upload", "",
         "HTTP/1.1 404 Not Found", true},
        {"four redirections", "{http}/hop/4/", FtpDirection::Download, "f1M", "",
         "plus de 3 redirections", true},
        {"https to http", "{https}/away/", FtpDirection::Download, "f1M", "ca",
         "redirection refusée (vers un autre protocole, ou de https vers http)", true},
        {"http to ftp", "{http}/ftp/", FtpDirection::Download, "f1M", "",
         "redirection refusée (vers un autre protocole, ou de https vers http)", true},
        {"https without the tests' CA", "{https}/", FtpDirection::Download, "f1M", "",
         "certificat du serveur refusé", false},
        {"https with another CA", "{https}/", FtpDirection::Upload, "upload", "other",
         "certificat du serveur refusé", false},
        {"CA bundle missing", "{https}/", FtpDirection::Download, "f1M", "/nonexistent/ca.pem",
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : fichier ou dossier "
         "introuvable",
         false},
        {"CA bundle by a relative path", "{https}/", FtpDirection::Download, "f1M", "ca.pem",
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : le chemin n'est pas "
         "absolu",
         false},
        {"CA bundle others may change", "{https}/", FtpDirection::Download, "f1M", groupWritable,
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : d'autres "
         "utilisateurs peuvent le modifier",
         false},
        {"CA bundle that is a folder", "{https}/", FtpDirection::Download, "f1M", "/tmp",
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : ce n'est pas un "
         "fichier ordinaire",
         false},
        {"another protocol", "gopher://127.0.0.1/", FtpDirection::Download, "f1M", "",
         "protocole non pris en charge (ftp, http ou https seulement)", false},
        {"query in the entry", "{http}/?x=1", FtpDirection::Download, "f1M", "",
         "adresse de serveur invalide", false},
    };
    fs::create_directories(root_ / "second");
    fs::copy_file(certificates_->ca, groupWritable, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(groupWritable.c_str(), 0664), 0);
    startServer();
    const std::string http = url("http", "");
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The https server sends /away/ back to the http one, the http one to FTP.
        ASSERT_EQ(second_.start(served_, root_ / "second", tls({"--away-base", http}), "127.0.0.1"),
                  "");
        std::string entry = c.entry;
        if (entry.starts_with("{http}/ftp/")) {
            server_.stop();
            startServer({"--away-base", "ftp://127.0.0.1:" + std::to_string(closedLoopbackPort())});
            entry = url("http", "/away/");
        }
        for (const auto& [mark, origin] :
             {std::pair<std::string, std::string>{"{http}", url("http", "")},
              {"{https}", "https://127.0.0.1:" + std::to_string(second_.port())}}) {
            if (entry.starts_with(mark)) entry = origin + entry.substr(mark.size());
        }
        std::string ca = c.caBundle;
        if (ca == "ca") ca = certificates_->ca;
        if (ca == "other") ca = certificates_->otherCa;
        const int opened = server_.count("open") + second_.count("open");
        auto& client = makeClient(entry, ca);
        Recorder r;
        transfer(client, c.direction, c.remoteName, r);
        ASSERT_TRUE(waitForEnd(r));
        // An upload's data phase begins with its body, before the server answers.
        const bool bodySent = c.direction == FtpDirection::Upload && c.connects;
        EXPECT_EQ(r.log.size(), bodySent ? 2u : 1u);
        if (bodySent) {
            EXPECT_EQ(r.log.front(), "start");
        }
        EXPECT_TRUE(r.failure().ends_with(" : " + std::string(c.expected))) << r.failure();
        EXPECT_FALSE(client.connected());
        EXPECT_EQ(server_.count("open") + second_.count("open") > opened, c.connects);
        second_.stop();
    }
}

TEST_F(HttpClientTest, MessagesNameTheEntryWithoutItsCredentials) {
    startServer();
    auto& client =
        makeClient("http://someone:secret@127.0.0.1:" + std::to_string(server_.port()) + "/d/");
    Recorder r;
    transfer(client, FtpDirection::Download, "f1M", r);
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.failure(), "Échec du téléchargement de f1M depuis http://127.0.0.1:" +
                               std::to_string(server_.port()) + "/d/ : HTTP/1.1 404 Not Found");
}

// The IP version chosen in the options holds for a URL entry as for a host.
TEST_F(HttpClientTest, TheChosenIpVersionHoldsForUrlEntries) {
    startServer();
    auto& client = makeClient(url("http"));
    client.setFamily(AddressFamily::IPv6);
    Recorder r;
    transfer(client, FtpDirection::Download, "f1M", r);
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.failure(), "Échec du téléchargement de f1M depuis " + url("http") + " : " +
                               noAddressOfFamilyText(AddressFamily::IPv6));
    EXPECT_EQ(server_.count("open"), 0);

    client.setFamily(AddressFamily::IPv4);
    Recorder ok;
    transfer(client, FtpDirection::Download, "f1M", ok);
    ASSERT_TRUE(waitForEnd(ok));
    EXPECT_EQ(ok.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_EQ(client.peerAddress(), "127.0.0.1");
}

TEST_F(HttpClientTest, NothingListeningIsARefusedConnection) {
    const std::string entry = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";
    auto& client = makeClient(entry);
    Recorder r;
    transfer(client, FtpDirection::Download, "f1M", r);
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_TRUE(r.failure().ends_with(":" + entry.substr(17) +
                                      " : connexion impossible (connexion refusée)"))
        << r.failure();
}

struct TimeoutCase {
    const char* name;
    std::vector<std::string> serverOptions;
    FtpDirection direction;
    FtpTimeouts timeouts;
    const char* expected;
};

TEST_F(HttpClientTest, EachPhaseHasItsOwnTimeLimit) {
    const TimeoutCase cases[] = {
        {"no response to a download",
         {"--no-response"},
         FtpDirection::Download,
         {.connectAndLogin = 20s, .dataConnection = 1s, .silentData = 20s, .finalReply = 20s},
         "pas de réponse du serveur en 1 s"},
        {"no response once an upload is through",
         {"--no-response"},
         FtpDirection::Upload,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 20s, .finalReply = 1s},
         "pas de réponse finale du serveur en 1 s"},
        {"a server that stops sending",
         {"--stall-after", "262144"},
         FtpDirection::Download,
         {.connectAndLogin = 20s, .dataConnection = 20s, .silentData = 1s, .finalReply = 20s},
         "aucun octet n'a circulé pendant 1 s"},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        auto& client = makeClient(url("http"), {}, c.timeouts);
        Recorder r;
        transfer(client, c.direction, c.direction == FtpDirection::Download ? "f8M" : "upload", r);
        ASSERT_TRUE(waitForEnd(r, 10s));
        EXPECT_TRUE(r.failure().ends_with(" : " + std::string(c.expected))) << r.failure();
        EXPECT_FALSE(client.connected());
        EXPECT_TRUE(waitFor([&] { return server_.count("close") == 1; }, 5s));
        server_.stop();
    }
}

// Servers that answer, but not as they should: each transfer ends, soon,
// with a message that says what the server did.
struct MisbehaviourCase {
    const char* name;
    std::vector<std::string> serverOptions;
    FtpDirection direction;
    // The message after "<server> : ".
    const char* expected;
};

TEST_F(HttpClientTest, ServersThatMisbehaveEndTheTransferSayingWhy) {
    const MisbehaviourCase cases[] = {
        // Five bytes a second, one at a time: never silent for the 20 s
        // allowed, always under the floor of 1 ko/s.
        {"a trickle",
         {"--rate", "5"},
         FtpDirection::Download,
         "débit inférieur à 1 ko/s pendant 1 s"},
        {"no HTTP at all to a download",
         {"--not-http", "HELLO THERE"},
         FtpDirection::Download,
         "réponse inattendue du serveur : HELLO THERE"},
        {"no HTTP at all to an upload",
         {"--not-http", "HELLO THERE"},
         FtpDirection::Upload,
         "réponse inattendue du serveur : HELLO THERE"},
    };
    const FtpTimeouts timeouts{.connectAndLogin = 20s,
                               .dataConnection = 20s,
                               .silentData = 20s,
                               .finalReply = 20s,
                               .slowRateFloor = 1024,
                               .slowRateTime = 1s};
    for (const MisbehaviourCase& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverOptions);
        auto& client = makeClient(url("http"), {}, timeouts);
        Recorder r;
        transfer(client, c.direction, c.direction == FtpDirection::Download ? "f1M" : "upload", r);
        ASSERT_TRUE(waitForEnd(r, 10s));
        EXPECT_TRUE(r.failure().ends_with(" : " + std::string(c.expected))) << r.failure();
        EXPECT_FALSE(client.connected());
        server_.stop();
    }
}

// A server that reads 64 KiB of the body, answers 200 and reads no more:
// what it did not take was not sent, and the upload has failed.
TEST_F(HttpClientTest, AnUploadTheServerDidNotTakeWholeFails) {
    startServer({"--take", "65536"});
    auto& client = makeClient(url("http"));
    Recorder r;
    transfer(client, FtpDirection::Upload, "upload", r);
    ASSERT_TRUE(waitForEnd(r, 10s));
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log.front(), "start");
    const std::string head =
        "Échec de l'envoi de upload vers " + url("http") + " : le serveur n'a pris que ";
    const std::string tail =
        " octets sur " + std::to_string(kSmallSize) + " avant de répondre (HTTP/1.1 200 OK)";
    const std::string text = r.failure();
    ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
    const std::string taken = text.substr(head.size(), text.size() - head.size() - tail.size());
    // What the server's system acknowledged: its 64 KiB and what its receive
    // buffer holds, not the megabyte.
    EXPECT_GE(std::stoll(taken), 65536);
    EXPECT_LT(std::stoll(taken), static_cast<long long>(kSmallSize));
    EXPECT_EQ(client.bytesSent(), std::stoll(taken));
}

// An http entry that the server sends on to https: that connection is
// checked against the settings' CA bundle, as an https entry's would be.
struct RedirectedTlsCase {
    const char* name;
    // The CA bundle: "ca", "other" or a path.
    std::string caBundle;
    // The message after "<server> : ", or "" for a success.
    const char* expected;
};

TEST_F(HttpClientTest, AnHttpEntrySentToHttpsIsCheckedAgainstTheCaBundle) {
    const RedirectedTlsCase cases[] = {
        {"the tests' CA", "ca", ""},
        {"another CA", "other", "certificat du serveur refusé"},
        {"a bundle that cannot serve", "/nonexistent/ca.pem",
         "fichier d'autorités de certification ([ftpserv] 30) inutilisable : fichier ou dossier "
         "introuvable"},
    };
    fs::create_directories(root_ / "second");
    ASSERT_EQ(second_.start(served_, root_ / "second", tls(), "127.0.0.1"), "");
    startServer({"--away-base", "https://127.0.0.1:" + std::to_string(second_.port())});
    for (const RedirectedTlsCase& c : cases) {
        for (const FtpDirection direction : {FtpDirection::Download, FtpDirection::Upload}) {
            SCOPED_TRACE(std::string(c.name) +
                         (direction == FtpDirection::Download ? ", download" : ", upload"));
            std::string ca = c.caBundle;
            if (ca == "ca") ca = certificates_->ca;
            if (ca == "other") ca = certificates_->otherCa;
            auto& client = makeClient(url("http", "/away/"), ca);
            Recorder r;
            transfer(client, direction, direction == FtpDirection::Download ? "f1M" : "upload", r);
            ASSERT_TRUE(waitForEnd(r));
            if (*c.expected == '\0') {
                EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
            } else {
                EXPECT_TRUE(r.failure().ends_with(" : " + std::string(c.expected))) << r.failure();
            }
        }
    }
    // Where nothing leads to https, a bundle that cannot serve changes nothing.
    auto& client = makeClient(url("http"), "/nonexistent/ca.pem");
    Recorder plain;
    transfer(client, FtpDirection::Download, "f1M", plain);
    ASSERT_TRUE(waitForEnd(plain));
    EXPECT_EQ(plain.log, (std::vector<std::string>{"start", "success"}));
}

// The data connection's round-trip time: the connection that brought the
// response's headers carries the body; known while it does, over HTTP and
// HTTPS, and not before nor after.
TEST_F(HttpClientTest, DataConnectionRoundTripIsKnownWhileTheBodyComes) {
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        // 512 KiB/s: the rest of the megabyte after the first 512 KiB takes a second.
        startServer(https ? tls({"--rate", "524288"})
                          : std::vector<std::string>{"--rate", "524288"});
        auto& client = makeClient(url(https ? "https" : "http"), certificates_->ca);
        EXPECT_FALSE(client.dataConnectionRttMs());
        Recorder r;
        transfer(client, FtpDirection::Download, "f1M", r);
        int present = 0;
        while (!waitFor([&] { return r.ended(); }, 50ms)) {
            if (r.log.empty()) continue;
            if (const auto rtt = client.dataConnectionRttMs()) {
                ++present;
                EXPECT_GT(*rtt, 0.0);
                // The receiver's estimate counts the throttling server's pauses.
                EXPECT_LT(*rtt, 1000.0);
            }
        }
        EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
        EXPECT_GE(present, 5);
        EXPECT_FALSE(client.dataConnectionRttMs()) << "after the transfer";
        server_.stop();
    }
}

TEST_F(HttpClientTest, DisconnectSilencesTheTransferAndTheNextOneWorks) {
    startServer(tls({"--rate", kSlowRate}));
    auto& client = makeClient(url("https"), certificates_->ca);
    Recorder first;
    transfer(client, FtpDirection::Download, "f8M", first);
    ASSERT_TRUE(waitFor([&] { return first.log.size() == 1 && client.bytesReceived() > 0; }, 10s));
    EXPECT_TRUE(client.connected());
    client.disconnect();
    EXPECT_FALSE(client.connected());
    Recorder second;
    client.download("f1M", local_ / "second.tmp", second.events());
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(second.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "second.tmp") == small_);
    EXPECT_TRUE(waitFor([&] { return server_.count("close") == 2; }, 5s));
    waitFor([] { return false; }, 1s);
    EXPECT_EQ(first.log, (std::vector<std::string>{"start"}));
}

// An ftp:// entry is carried by FTP, on the URL's port rather than the port key's.
TEST_F(HttpClientTest, AnFtpUrlIsCarriedByFtpOnItsOwnPort) {
    if (runProgram({kPython, "-c", "import pyftpdlib"}) != 0) {
        GTEST_SKIP() << kPython << " cannot import pyftpdlib (python3-pyftpdlib)";
    }
    ServerProcess ftp(ULZ_FTP_SERVER_SCRIPT);
    ASSERT_EQ(ftp.start(served_, root_, {}, "127.0.0.1"), "");
    auto& client = makeClient("ftp://127.0.0.1:" + std::to_string(ftp.port()));
    client.setPort(closedLoopbackPort());
    Recorder r;
    transfer(client, FtpDirection::Download, "f1M", r);
    ASSERT_TRUE(waitForEnd(r));
    EXPECT_EQ(r.log, (std::vector<std::string>{"start", "success"}));
    EXPECT_TRUE(slurp(local_ / "testdown.tmp") == small_);
    client_.reset();
}

}  // namespace
}  // namespace ulz
