// The writer of the files the user saves, on the real file system: new files,
// replaced files, links, and folders or files the system refuses.
#include "platform/posix_file_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "file_tree.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;
using test::AsNobody;
using test::chownNoFollow;
using test::kNobody;
using test::modeOf;
using test::slurp;
using test::snapshot;
using test::spit;

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "ulz_save_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // mkdtemp makes the folder 0700; widening it to 0755 lets the unprivileged identity taken
        // by AsNobody reach the files inside, and cases that need another mode set it again after
        // this.
        fs::permissions(dir_, fs::perms(0755));  // reachable by AsNobody
    }
    // Cases leave the folder 0555, so the owner's rights are added back first, or remove_all could
    // not delete what lies inside; the error_code overloads keep a failed cleanup from throwing
    // out of TearDown.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Builds a path in this test's folder, for example file("rapport.txt") is dir_ +
    // "/rapport.txt".
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    PosixFileWriter writer;
    std::string dir_;
};

TEST_F(FileWriterTest, NewFileHoldsTheBytesWithTheUsualMode) {
    const std::string path = file("rapport.txt");
    EXPECT_EQ(writer.write(path, "Résultats\n"), WriteFailure::None);
    EXPECT_EQ(slurp(path), "Résultats\n");
    // The umask can only be read by setting it, so it is set to 022 and the old value put back on
    // the next line; with umask 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(modeOf(path), 0666 & ~mask);
    EXPECT_EQ(snapshot(dir_).size(), 1u);  // no temporary file left
}

TEST_F(FileWriterTest, ExistingFileIsReplacedWholeKeepingItsMode) {
    const std::string path = file("rapport.txt");
    // The old content is longer than the new, so any leftover tail from writing in place would
    // show in the slurp below.
    spit(path, "un ancien rapport bien plus long que le nouveau\n");
    fs::permissions(path, fs::perms(0640));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    EXPECT_EQ(writer.write(path, "neuf\n"), WriteFailure::None);
    EXPECT_EQ(slurp(path), "neuf\n");
    EXPECT_EQ(modeOf(path), 0640u);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old one
    EXPECT_EQ(snapshot(dir_).size(), 1u);
}

// One situation the writer meets: what the folder holds before the write, and the WriteFailure it
// must give.
struct Case {
    std::string name;
    // Prepares `dir` and returns the path the user chose.
    std::function<std::string(const std::string& dir)> setUp;
    WriteFailure expected;
    bool asNobody = false;  // the write runs without root's permissions
    // Cases that chown to kNobody need root; the test skips them when the effective uid is not 0.
    bool needsRoot = false;
};

// Gives gtest the case name to print, since the std::function member has nothing readable to show.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    // A real file in the subfolder "reel", for the link cases to point at.
    const auto ourFile = [](const std::string& dir) {
        fs::create_directory(dir + "/reel");
        spit(dir + "/reel/rapport.txt", "ancien\n");
    };
    return {
        {"OurLinkToOurFileIsWrittenThrough",
         [=](const std::string& dir) {
             ourFile(dir);
             fs::create_symlink("reel/rapport.txt", dir + "/rapport.txt");
             return dir + "/rapport.txt";
         },
         WriteFailure::None},
        {"DanglingLink",
         [](const std::string& dir) {
             fs::create_symlink("absent.txt", dir + "/rapport.txt");
             return dir + "/rapport.txt";
         },
         WriteFailure::Link},
        {"LinkToDevNull",
         [](const std::string& dir) {
             fs::create_symlink("/dev/null", dir + "/rapport.txt");
             return dir + "/rapport.txt";
         },
         WriteFailure::Link},
        {"LinkLoop",
         [](const std::string& dir) {
             // Two links naming each other, so the path never resolves to a file.
             fs::create_symlink("b.txt", dir + "/a.txt");
             fs::create_symlink("a.txt", dir + "/b.txt");
             return dir + "/a.txt";
         },
         WriteFailure::Link},
        {"LinkOfAnotherUser",
         [=](const std::string& dir) {
             ourFile(dir);
             fs::create_symlink("reel/rapport.txt", dir + "/rapport.txt");
             chownNoFollow(dir + "/rapport.txt", kNobody);
             return dir + "/rapport.txt";
         },
         WriteFailure::Link, false, true},
        {"LinkToAFileOfAnotherUser",
         [=](const std::string& dir) {
             ourFile(dir);
             chownNoFollow(dir + "/reel/rapport.txt", kNobody);
             fs::create_symlink("reel/rapport.txt", dir + "/rapport.txt");
             return dir + "/rapport.txt";
         },
         WriteFailure::Link, false, true},
        {"Folder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/rapport.txt");
             return dir + "/rapport.txt";
         },
         WriteFailure::NotAFile},
        {"FifoDoesNotHoldTheWindow",
         [](const std::string& dir) {
             // EXPECT rather than ASSERT, since ASSERT needs a void function and this lambda
             // returns the path.
             EXPECT_EQ(::mkfifo((dir + "/rapport.txt").c_str(), 0600), 0);
             return dir + "/rapport.txt";
         },
         WriteFailure::NotAFile},
        {"OurFileWritableByAll",
         [](const std::string& dir) {
             spit(dir + "/rapport.txt", "ancien\n");
             fs::permissions(dir + "/rapport.txt", fs::perms(0666));
             return dir + "/rapport.txt";
         },
         WriteFailure::Refused},
        {"FileOfAnotherUser",
         [](const std::string& dir) {
             spit(dir + "/rapport.txt", "ancien\n");
             chownNoFollow(dir + "/rapport.txt", kNobody);
             return dir + "/rapport.txt";
         },
         WriteFailure::Refused, false, true},
        {"MissingFolder", [](const std::string& dir) { return dir + "/absent/rapport.txt"; },
         WriteFailure::NoFolder},
        {"UnwritableFolder",
         [](const std::string& dir) {
             // With asNobody set, the write runs without root's rights, which would otherwise
             // ignore the 0555 folder mode.
             fs::permissions(dir, fs::perms(0555));
             return dir + "/rapport.txt";
         },
         WriteFailure::Refused, true},
        {"ReadOnlyFileInAWritableFolder",
         [](const std::string& dir) {
             spit(dir + "/rapport.txt", "ancien\n");
             fs::permissions(dir + "/rapport.txt", fs::perms(0444));
             // The folder is opened to all so that only the file's own 0444 mode can be the cause
             // of the refusal.
             fs::permissions(dir, fs::perms(0777));
             return dir + "/rapport.txt";
         },
         WriteFailure::Refused, true},
        {"StickyFolderFileOfAnotherUser",
         [](const std::string& dir) {
             // Writable, and a temporary file can be made beside it, but the
             // rename is refused: the temporary file must go again.
             spit(dir + "/rapport.txt", "ancien\n");
             fs::permissions(dir + "/rapport.txt", fs::perms(0666));
             // The sticky bit lets the owner of the folder, the file or root rename over an entry,
             // so a writer without root's rights is refused, even though the file is 0666.
             fs::permissions(dir, fs::perms(01777));
             return dir + "/rapport.txt";
         },
         WriteFailure::Refused, true, true},
    };
}

class FileWriterCase : public FileWriterTest, public ::testing::WithParamInterface<Case> {};

TEST_P(FileWriterCase, WritesOnlyWhereItMayAndLeavesTheRestAsItWas) {
    const Case& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string path = c.setUp(dir_);
    // The whole tree is recorded before the write, so any temporary file left behind or any
    // touched entry shows in the comparison.
    const std::map<std::string, std::string> before = snapshot(dir_);

    WriteFailure result;
    {
        // The guard lives only for the write: its destructor runs at the closing brace, before the
        // snapshots are compared.
        std::optional<AsNobody> guard;
        if (c.asNobody) guard.emplace();
        result = writer.write(path, "nouveau\n");
    }
    EXPECT_EQ(result, c.expected);
    if (c.expected == WriteFailure::None) {
        // On success only the link's target changes; the link itself keeps its entry from before.
        std::map<std::string, std::string> expected = before;
        expected[file("reel/rapport.txt")] = "file:nouveau\n";
        EXPECT_EQ(snapshot(dir_), expected);
    } else {
        EXPECT_EQ(snapshot(dir_), before);
    }
    // LinkToDevNull must not have replaced or written through the system's /dev/null.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// Each case's name becomes the test's name, so the names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, FileWriterCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(FileWriterTest, UnwritableFolderGivesAMessageNamingTheFile) {
    fs::permissions(dir_, fs::perms(0555));
    const std::string path = file("mesures.csv");
    AsNobody guard;
    // When the process is not root and can still write the folder despite 0555, the refusal cannot
    // be produced and the check would mean nothing.
    if (::geteuid() != 0 && ::access(dir_.c_str(), W_OK) == 0) GTEST_SKIP() << "folder writable";
    // The message names the full path and puts "\r\n" before the reason.
    EXPECT_EQ(writeFailureMessage(path, writer.write(path, "x")),
              "Impossible d'enregistrer " + path + " :\r\naccès refusé.");
}

}  // namespace
}  // namespace ulz
