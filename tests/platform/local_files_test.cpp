#include "platform/local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ulz {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PosixLocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "ulz_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        std::ofstream(dir_ / "target") << "target bytes";
        name_ = dir_ / "testdown.tmp";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    std::string name_;
    PosixLocalFiles files_;
};

TEST_F(PosixLocalFilesTest, WriteNewMakesAPrivateFileWhateverStoodThere) {
    struct Before {
        const char* what;
        void (*make)(const fs::path& name, const fs::path& target);
    };
    const Before cases[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}},
        {"an older file", [](const fs::path& n, const fs::path&) { std::ofstream(n) << "old"; }},
        {"a link to another file",
         [](const fs::path& n, const fs::path& t) { fs::create_symlink(t, n); }},
        {"a dangling link",
         [](const fs::path& n, const fs::path& t) { fs::create_symlink(t.string() + "x", n); }},
    };
    for (const Before& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(name_);
        c.make(name_, dir_ / "target");
        ASSERT_TRUE(files_.writeNew(name_, std::string("new\0bytes", 9)));
        EXPECT_FALSE(fs::is_symlink(name_));
        EXPECT_EQ(slurp(name_), std::string("new\0bytes", 9));
        struct stat st;
        ASSERT_EQ(::lstat(name_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(slurp(dir_ / "target"), "target bytes");
        EXPECT_FALSE(fs::exists(dir_ / "targetx"));
    }
}

TEST_F(PosixLocalFilesTest, WriteNewFailsWhenTheNameCannotBeFreed) {
    fs::create_directory(name_);
    std::ofstream(fs::path(name_) / "inside") << "x";
    EXPECT_FALSE(files_.writeNew(name_, "bytes"));
    EXPECT_TRUE(fs::is_directory(name_));
    EXPECT_TRUE(fs::exists(fs::path(name_) / "inside"));
}

TEST_F(PosixLocalFilesTest, RemoveTakesTheLinkNotItsTarget) {
    fs::create_symlink(dir_ / "target", name_);
    EXPECT_TRUE(files_.exists(name_));
    files_.remove(name_);
    EXPECT_FALSE(files_.exists(name_));
    EXPECT_EQ(slurp(dir_ / "target"), "target bytes");

    // A dangling link still stands under the name.
    fs::create_symlink(dir_ / "nowhere", name_);
    EXPECT_TRUE(files_.exists(name_));
    files_.remove(name_);
    EXPECT_FALSE(files_.exists(name_));
    files_.remove(name_);  // nothing there: no harm
}

}  // namespace
}  // namespace ulz
