/*
 * Tests PosixLocalFiles in a fresh temporary folder that holds a file named target. writeNew must
 * leave a private regular file at the name whatever stood there, without touching any link's
 * target. exists and remove act on the name itself, even when it is a link, and canCreate tries a
 * real creation and cleans up after it. privateFolder accepts a folder only under a parent the
 * user owns that others cannot write. Cases run as table-driven loops under SCOPED_TRACE, and the
 * ownership checks are skipped unless run as root.
 */
#include "platform/local_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_tree.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using test::slurp;

// name_ is the path each test works on; target is what the links point at, and it must keep its
// "target bytes" contents throughout.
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

// After writeNew, name_ must be a regular file, not a link, with mode 0600 and the exact nine
// bytes; neither the link's target nor the dangling link's missing target may be touched or
// created.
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
        // The explicit length 9 keeps the NUL and the bytes after it, which converting from a
        // plain character pointer would drop.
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

// A non-empty folder under the name cannot be cleared, so writeNew returns false and leaves the
// folder and its content in place.
TEST_F(PosixLocalFilesTest, WriteNewFailsWhenTheNameCannotBeFreed) {
    fs::create_directory(name_);
    std::ofstream(fs::path(name_) / "inside") << "x";
    EXPECT_FALSE(files_.writeNew(name_, "bytes"));
    EXPECT_TRUE(fs::is_directory(name_));
    EXPECT_TRUE(fs::exists(fs::path(name_) / "inside"));
}

// exists must report a link even when it is dangling, and remove must take the link and leave
// target's bytes; removing a name where nothing stands must not throw.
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

// canCreate must really create the file and then delete it, so symlink_status finds nothing
// afterwards, and any leftover at the name is removed as well.
TEST_F(PosixLocalFilesTest, CanCreateTriesForRealAndLeavesNothing) {
    EXPECT_TRUE(files_.canCreate(name_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(name_)));
    // A leftover goes, as it would before any transfer.
    std::ofstream(name_) << "left over";
    EXPECT_TRUE(files_.canCreate(name_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(name_)));
    // /proc takes no new file, whoever asks: root's permissions do not matter there.
    EXPECT_FALSE(files_.canCreate("/proc/testdown.tmp"));
    EXPECT_FALSE(files_.canCreate((dir_ / "missing" / "testdown.tmp").string()));
}

// The private folder is used only when it and its parent are the user's
// and no one else can write them; the runtime folder is never made, the
// cache folder is.
TEST_F(PosixLocalFilesTest, PrivateFolderOnlyInTheUsersOwnFolders) {
    // makeParent is passed straight to privateFolder; usable is the expected result and, when
    // true, the folder must exist as a real directory with no group or other bits.
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& parent);
        bool makeParent;
        bool usable;
    };
    const Case cases[] = {
        {"an owner-only parent", [](const fs::path& p) { fs::create_directory(p); }, false, true},
        {"a parent others can read",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0755));
         },
         false, true},
        {"a missing parent, made", [](const fs::path&) {}, true, true},
        {"a missing parent, not made", [](const fs::path&) {}, false, false},
        {"a parent others can write",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0777));
         },
         false, false},
        {"a parent its group can write",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms(0770));
         },
         true, false},
        {"a parent that is a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, true,
         false},
        {"a link to the user's own folder in place of the folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::create_directory(p.parent_path() / "elsewhere");
             // A link to a folder the user owns is refused anyway, because it stands where the
             // folder itself should be.
             fs::create_directory_symlink(p.parent_path() / "elsewhere", p / "UlvekLineZelk");
         },
         false, false},
        {"a folder others can write",
         [](const fs::path& p) {
             fs::create_directories(p / "UlvekLineZelk");
             // 0703 lets others write into the existing folder, so it is refused rather than used.
             fs::permissions(p / "UlvekLineZelk", fs::perms(0703));
         },
         false, false},
        {"a file in place of the folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             std::ofstream(p / "UlvekLineZelk") << "x";
         },
         false, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own caseN folder, so one case never sees another's leftovers; the
        // case itself prepares parent or leaves it missing.
        const fs::path parent = dir_ / ("case" + std::to_string(i++)) / "cache";
        fs::create_directory(parent.parent_path());
        c.prepare(parent);
        EXPECT_EQ(files_.privateFolder(parent.string(), "UlvekLineZelk", c.makeParent), c.usable);
        if (c.usable) {
            struct stat st;
            ASSERT_EQ(::lstat((parent / "UlvekLineZelk").c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // A zero under mask 077 means neither the group nor others hold any permission.
            EXPECT_EQ(st.st_mode & 077, 0u);
        }
    }
    // A relative parent is refused even with makeParent set, and nothing is created under the
    // working directory.
    EXPECT_FALSE(files_.privateFolder("relative", "UlvekLineZelk", true));
    EXPECT_FALSE(fs::exists("relative"));
}

// chown needs root. The folder is refused both when the parent belongs to another user and when
// the parent is ours but the folder under it belongs to another user.
TEST_F(PosixLocalFilesTest, PrivateFolderNotInSomeoneElsesFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a folder to another user";
    const fs::path parent = dir_ / "theirs";
    fs::create_directory(parent);
    ASSERT_EQ(::chown(parent.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(files_.privateFolder(parent.string(), "UlvekLineZelk", false));
    EXPECT_FALSE(fs::exists(parent / "UlvekLineZelk"));
    // Nor in a folder of theirs under a parent of the user's.
    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine / "UlvekLineZelk");
    ASSERT_EQ(::chown((mine / "UlvekLineZelk").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(files_.privateFolder(mine.string(), "UlvekLineZelk", false));
}

}  // namespace
}  // namespace ulz
