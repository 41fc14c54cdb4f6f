// When libcurl is loaded, and what a transfer does without it. This binary
// does not link libcurl and no test here loads it, so whether it is loaded is
// seen with dlopen. The transfers that work are ftp_client_test's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/curl_library.h"
#include "platform/linux_ftp_client.h"
#include "post_queue.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMissingSoname = "libulz-no-such-curl.so.4";

bool libcurlLoaded() {
    void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

const CurlLibrary& missingLibrary() {
    static const CurlLibrary library = loadCurlLibrary(kMissingSoname);
    return library;
}

TEST(CurlLoading, ConstructingTheClientLeavesLibcurlUnloaded) {
    ASSERT_FALSE(libcurlLoaded()) << "this test binary must not link libcurl";
    PostQueue posts;
    {
        LinuxFtpClient client(posts.post());
        client.setHost("127.0.0.1");
        client.disconnect();
        EXPECT_FALSE(client.connected());
    }
    EXPECT_FALSE(libcurlLoaded());
}

struct UnusableCase {
    const char* soname;
    std::string problem;
};

// A library without libcurl's functions (zlib, always there) stands for one
// too old to have them all.
TEST(CurlLoading, AnUnusableLibrarySaysWhyAndLeavesNothingToCall) {
    const UnusableCase cases[] = {
        {kMissingSoname, std::string("bibliothèque libcurl introuvable (") + kMissingSoname + ")"},
        {"libz.so.1", "bibliothèque libcurl trop ancienne (curl_global_init absente)"},
    };
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(c.soname);
        const CurlLibrary library = loadCurlLibrary(c.soname);
        EXPECT_FALSE(library.usable);
        EXPECT_EQ(library.problem, c.problem);
        EXPECT_EQ(library.api.easy_init, nullptr);
        EXPECT_EQ(library.api.slist_free_all, nullptr);
    }
    EXPECT_FALSE(libcurlLoaded());
}

// The failure reaches the owner as any other, in both directions, before the
// local file is touched.
TEST(CurlLoading, TransfersWithoutLibcurlFailWithTheReason) {
    std::string folder = (fs::temp_directory_path() / "ulz_curl_XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const fs::path up = fs::path(folder) / "testup.tmp";
    const fs::path down = fs::path(folder) / "testdown.tmp";
    { std::ofstream(up) << "payload"; }
    { std::ofstream(down) << "earlier"; }

    PostQueue posts;
    std::vector<std::string> log;
    const FtpEvents events{
        .transactionStart = [&] { log.push_back("start"); },
        .success = [&] { log.push_back("success"); },
        .failure = [&](const std::string& text) { log.push_back(text); },
    };
    {
        LinuxFtpClient client(posts.post(), {}, &missingLibrary);
        client.setHost("127.0.0.1");
        client.setPort(2121);
        client.download("fic4M", down, events);
        client.upload(up, "upload", events);
        ASSERT_TRUE(posts.runUntil([&] { return log.size() == 2; }, 10s));
        EXPECT_FALSE(client.connected());
    }
    const std::string why =
        std::string(" : bibliothèque libcurl introuvable (") + kMissingSoname + ")";
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Échec du téléchargement de fic4M depuis 127.0.0.1:2121" + why,
                       "Échec de l'envoi de upload vers 127.0.0.1:2121" + why,
                   }));
    std::string kept;
    std::ifstream(down) >> kept;
    EXPECT_EQ(kept, "earlier");
    EXPECT_FALSE(libcurlLoaded());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace ulz
