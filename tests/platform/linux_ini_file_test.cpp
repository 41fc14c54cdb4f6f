/*
 * Exercises LinuxIniFile against real files, each test in a fresh temporary folder. It checks that
 * reads never create the file and always see its current contents, and that writes replace the
 * file whole while keeping its mode and leaving no temporary file behind. It also checks that a
 * new object removes temporary files left by a killed writer, that writes through foreign or
 * unusual links or into forbidden places throw IniWriteError and change nothing, and that damaged
 * or huge contents are tolerated. The FileIniTest fixture owns the folder, and the parameterized
 * suites derive from it and build each case through a setUp callback. Several cases write as the
 * unprivileged user through AsNobody or skip unless run as root.
 */
#include "platform/linux_ini_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file_tree.h"
#include "platform/exe_dir.h"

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

// Lists only the bare names directly inside a folder, without recursing; tests compare the result
// with an exact set to prove that no temporary or stray file was left beside the ini file.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Gives each test its own folder under the system temp directory, so no test ever sees another
// test's files.
class FileIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing six X characters in place, which is why the template is a
        // mutable string passed through data(); if it fails, the test stops before dir_ is set.
        std::string templ = (fs::temp_directory_path() / "ulz_ini_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // Reachable by the unprivileged user of AsNobody.
        fs::permissions(dir_, fs::perms(0755));
    }
    void TearDown() override {
        std::error_code ec;
        // Tests set the folder and its subfolders to modes such as 0555, so owner rights are added
        // back first; without them, remove_all could not delete the entries. Errors go to ec so
        // that a half-built tree never fails the teardown.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
            // symlink_status does not follow links, so only real subdirectories have their
            // permissions changed, never the target of a link.
            if (entry.symlink_status(ec).type() == fs::file_type::directory) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(dir_, ec);
    }

    // Builds paths by plain string joining; expectations such as ini.path() compare against
    // exactly this form.
    std::string file(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// The file never exists, so both reads fall back to their defaults, and reading must leave the
// folder untouched.
TEST_F(FileIniTest, MissingFileGivesDefaultsAndIsNotCreatedByReading) {
    const LinuxIniFile ini(file("perso.ini"));
    EXPECT_EQ(ini.readString("ping", "hote", "defaut"), "defaut");
    EXPECT_EQ(ini.readInteger("ping", "taille", 32), 32);
    EXPECT_FALSE(fs::exists(file("perso.ini")));
}

// Expects one section header, the keys in write order, CRLF line ends and no other name in the
// folder; the new file's mode is 0666 filtered by the process umask.
TEST_F(FileIniTest, WriteCreatesTheFileAtOnceAndOnlyIt) {
    LinuxIniFile ini(file("perso.ini"));
    ini.writeString("Ping", "Hote", "exemple.fr");
    ini.writeInteger("Ping", "Taille", 64);
    EXPECT_EQ(slurp(file("perso.ini")), "[Ping]\r\nHote=exemple.fr\r\nTaille=64\r\n");
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"perso.ini"});
    // umask can only be read by setting it, so it is set and immediately restored; with a mask of
    // 022 the expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(modeOf(file("perso.ini")), 0666 & ~mask);
}

// One object reads twice while the file changes underneath it, so nothing may be cached between
// reads; section and key match regardless of case, and 0x10 reads as 16.
TEST_F(FileIniTest, EveryReadSeesTheFileAsItIsNow) {
    const LinuxIniFile ini(file("perso.ini"));
    spit(file("perso.ini"), "[ping]\ntaille=0x10\n");
    EXPECT_EQ(ini.readInteger("PING", "Taille", 0), 16);
    spit(file("perso.ini"), "[ping]\ntaille=20\n");
    EXPECT_EQ(ini.readInteger("PING", "Taille", 0), 20);
}

// The relative name is resolved against the working directory at construction, so changing back
// afterwards must not change ini.path().
TEST_F(FileIniTest, RelativePathIsMadeFull) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    const LinuxIniFile ini("perso.ini");
    fs::current_path(before);
    EXPECT_EQ(ini.path(), file("perso.ini"));
}

// Only the value line changes, the comment and the CRLF ends survive, and the file keeps its 0640
// mode rather than taking a fresh default one.
TEST_F(FileIniTest, WriteReplacesTheFileWholeAndKeepsItsMode) {
    const std::string path = file("perso.ini");
    spit(path, "[ping]\r\nhote=a\r\n; note\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A reader that opened the old file keeps seeing all of it: the new
    // content goes to another file that then takes the name.
    std::ifstream earlyReader(path, std::ios::binary);

    LinuxIniFile ini(path);
    ini.writeString("ping", "hote", "b");

    EXPECT_EQ(slurp(path), "[ping]\r\nhote=b\r\n; note\r\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlyReader), {}),
              "[ping]\r\nhote=a\r\n; note\r\n");
    EXPECT_EQ(modeOf(path), 0640);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"perso.ini"});
}

// The options window's save, the way it was written before it became one call.
const IniValues kOptionsSave = {
    {"region", "1"}, {"forfait", "-1"}, {"down", "512000"}, {"up", "1,5 Mbit"}, {"modem", "2"}};

// writeStrings must give, byte for byte, what one writeString per key gives. The starts are an
// absent file, a file with some of the keys, mixed case with duplicate sections, LF ends and no
// final newline, and a file with three leading non-ASCII bytes and spaces around the equals sign.
TEST_F(FileIniTest, WriteOfSeveralKeysGivesTheBytesOfOneWriteEach) {
    const std::vector<std::string> starts = {
        "",
        "[perso]\r\nregion=0\r\nmodem=1\r\n",
        "[autre]\nx=1\n[PERSO]\nUp=3\n; note\nup=4\nforfait=0\n[perso]\nmodem=7",
        "\xEF\xBB\xBF[perso]\r\nDOWN = 1\r\n\r\n[ping]\r\nhote=a\r\n",
    };
    for (const std::string& start : starts) {
        SCOPED_TRACE(start);
        // Both objects are built before the files are reset, so each write has to work from the
        // file as it stands at that moment.
        LinuxIniFile together(file("ensemble.ini"));
        LinuxIniFile oneByOne(file("un_par_un.ini"));
        for (const char* name : {"ensemble.ini", "un_par_un.ini"}) {
            fs::remove(file(name));
            if (!start.empty()) spit(file(name), start);
        }
        together.writeStrings("perso", kOptionsSave);
        for (const auto& [key, value] : kOptionsSave) oneByOne.writeString("perso", key, value);
        EXPECT_EQ(slurp(file("ensemble.ini")), slurp(file("un_par_un.ini")));
    }
}

// ---- a program killed during a write ----

TEST_F(FileIniTest, StartRemovesOnlyTheTemporaryFilesLeftByAWrite) {
    // Each leftover is a dot, the file name, a dot and six letters or digits. Each look-alike
    // breaks exactly one part of that pattern (the leading dot, the length, a dash, a suffix, the
    // case or the file name), so it must survive.
    spit(file("perso.ini"), "[perso]\r\nregion=0\r\n");
    const std::set<std::string> leftovers = {".perso.ini.Ab12Cd", ".perso.ini.zzzzzz",
                                             ".perso.ini.000000"};
    const std::set<std::string> lookAlikes = {
        "perso.ini.Ab12Cd",  ".perso.ini.Ab12C",   ".perso.ini.Ab12Cde",
        ".perso.ini.Ab-2Cd", ".perso.ini.Ab12Cd~", ".perso.ini.Ab12Cd.bak",
        ".Perso.ini.Ab12Cd", ".autre.ini.Ab12Cd",  ".config.ini.Ab12Cd",
        "perso.ini~",        ".perso.ini."};
    for (const auto& name : leftovers) spit(file(name), "[perso]\r\nreg");
    for (const auto& name : lookAlikes) spit(file(name), "garde");
    // The right name, but not a regular file: not ours to remove.
    fs::create_directory(file(".perso.ini.Dossie"));
    fs::create_symlink("perso.ini", file(".perso.ini.LienAb"));
    // Another instance of the program in the middle of its own write.
    spit(file(".perso.ini.Encour"), "[perso]");
    // An exclusive flock on a correctly named file stands for a writer still at work; the lock is
    // held until the object is built, and that file must be left alone.
    const int busy = ::open(file(".perso.ini.Encour").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    // The expected names are everything present before construction minus only the three
    // leftovers, so the folder, the link and the locked file all remain.
    std::set<std::string> expected = namesIn(dir_);
    for (const auto& name : leftovers) expected.erase(name);
    const LinuxIniFile ini(file("perso.ini"));
    ::close(busy);

    EXPECT_EQ(namesIn(dir_), expected);
    EXPECT_EQ(slurp(file("perso.ini")), "[perso]\r\nregion=0\r\n");
    for (const auto& name : lookAlikes) EXPECT_EQ(slurp(file(name)), "garde") << name;
}

// The leftover sits beside the link's target in reel, not beside the link, and it is still found
// and removed there.
TEST_F(FileIniTest, StartRemovesTheLeftoversBesideTheFileOurLinkNames) {
    fs::create_directory(file("reel"));
    spit(file("reel/perso.ini"), "[perso]\r\n");
    spit(file("reel/.perso.ini.Ab12Cd"), "[perso]\r\nreg");
    fs::create_symlink("reel/perso.ini", file("perso.ini"));
    const LinuxIniFile ini(file("perso.ini"));
    EXPECT_EQ(namesIn(file("reel")), std::set<std::string>{"perso.ini"});
}

// The file a save of generation `n` gives from the file of generation 0.
std::string savedFile(long n) {
    // With n = 0 every key holds 0; this is the file the first round starts from.
    const std::string v = std::to_string(n);
    return "[perso]\r\nregion=" + v + "\r\nforfait=" + v + "\r\ndown=" + v + "\r\nup=" + v +
           "\r\nmodem=" + v + "\r\n";
}

// Forty rounds each fork a child that saves in a loop, then kill it at a random moment. The file
// must always be one complete generation, never a mix of two or a cut-off file.
TEST_F(FileIniTest, KilledDuringSavesLeavesTheOldFileOrTheNewOneWhole) {
    const std::string path = file("perso.ini");
    spit(path, savedFile(0));
    // A fixed seed makes the sleep times, and so the kill points, repeat from run to run.
    std::mt19937 random(2002);
    int leftoversSeen = 0;
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child continues from the generation the file holds, so values keep rising across
        // rounds. It leaves only through _exit, with 1 on any exception or 2 on a failed pipe
        // write, and never returns into the test framework.
        if (child == 0) {
            ::close(ready[0]);
            try {
                LinuxIniFile ini(path);
                const long start = std::stol(ini.readString("perso", "region", "0"));
                for (long n = start + 1;; ++n) {
                    const std::string v = std::to_string(n);
                    ini.writeStrings(
                        "perso",
                        {{"region", v}, {"forfait", v}, {"down", v}, {"up", v}, {"modem", v}});
                    // The parent is signalled only after the first complete save, so at least one
                    // write has finished before any kill.
                    if (n == start + 1 && ::write(ready[1], "s", 1) != 1) ::_exit(2);
                }
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte;
        // The first save is done: the kill falls during one of the next.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the saving child failed";
        ::close(ready[0]);
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
        // The sleep of 0 to 3000 microseconds just before this places the kill somewhere inside a
        // later save.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that exited by itself has failed, and such a round proves nothing about a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself";

        const std::string bytes = slurp(path);
        // More than one name means the kill left a temporary file; it is counted here, before the
        // LinuxIniFile on the next line removes it.
        if (namesIn(dir_).size() > 1) ++leftoversSeen;
        // The generation is read from region and the whole file is then compared with savedFile of
        // it; a default of -1 can never match.
        const long n = LinuxIniFile(path).readInteger("perso", "region", -1);
        EXPECT_EQ(bytes, savedFile(n)) << "round " << round;
        // The LinuxIniFile made above has cleaned the folder, as the next start would.
        EXPECT_EQ(namesIn(dir_), std::set<std::string>{"perso.ini"}) << "round " << round;
    }
    // Reports how many rounds caught a leftover, which shows whether the kills really landed in
    // the middle of writes.
    RecordProperty("leftovers", leftoversSeen);
}

// ---- symbolic links ----

struct LinkCase {
    std::string name;
    // Prepares `dir`, where "perso.ini" is the link the program is given.
    std::function<void(const std::string& dir)> setUp;
    // True when the write must pass through the links into reel/perso.ini; false when it must
    // throw IniWriteError and change nothing.
    bool writtenThrough;
    bool needsRoot;  // to give a file or a link to another user
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases differ only in what perso.ini leads to. Only chains of the test user's own links
// ending at its own regular file are written through. chownNoFollow hands over the link itself,
// not its target.
std::vector<LinkCase> linkCases() {
    const auto ourFile = [](const std::string& dir) {
        fs::create_directory(dir + "/reel");
        spit(dir + "/reel/perso.ini", "[ping]\nhote=a\n");
    };
    return {
        {"OursToOurFile",
         [=](const std::string& dir) {
             ourFile(dir);
             fs::create_symlink("reel/perso.ini", dir + "/perso.ini");
         },
         true, false},
        {"ChainOfOursToOurFile",
         [=](const std::string& dir) {
             ourFile(dir);
             // The middle link holds an absolute path and the outer one a relative name, so both
             // kinds of link text are followed.
             fs::create_symlink(dir + "/reel/perso.ini", dir + "/milieu.ini");
             fs::create_symlink("milieu.ini", dir + "/perso.ini");
         },
         true, false},
        {"ToAFileOfAnotherUser",
         [=](const std::string& dir) {
             ourFile(dir);
             chownNoFollow(dir + "/reel/perso.ini", kNobody);
             fs::create_symlink("reel/perso.ini", dir + "/perso.ini");
         },
         false, true},
        {"LinkOfAnotherUser",
         [=](const std::string& dir) {
             ourFile(dir);
             fs::create_symlink("reel/perso.ini", dir + "/perso.ini");
             chownNoFollow(dir + "/perso.ini", kNobody);
         },
         false, true},
        {"ChainThroughALinkOfAnotherUser",
         [=](const std::string& dir) {
             ourFile(dir);
             fs::create_symlink("reel/perso.ini", dir + "/milieu.ini");
             chownNoFollow(dir + "/milieu.ini", kNobody);
             fs::create_symlink("milieu.ini", dir + "/perso.ini");
         },
         false, true},
        {"ToAFolder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/reel");
             fs::create_symlink("reel", dir + "/perso.ini");
         },
         false, false},
        {"ToDevNull",
         [](const std::string& dir) { fs::create_symlink("/dev/null", dir + "/perso.ini"); }, false,
         false},
        {"Dangling",
         [](const std::string& dir) {
             fs::create_directory(dir + "/reel");
             fs::create_symlink("reel/absent.ini", dir + "/perso.ini");
         },
         false, false},
    };
}

class FileIniLink : public FileIniTest, public ::testing::WithParamInterface<LinkCase> {};

// snapshot records the tree before the write; a written-through case may differ only in the
// contents of reel/perso.ini, and a refused case may not differ at all.
TEST_P(FileIniLink, WritesThroughOnlyOurLinkToOurFile) {
    const LinkCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root";
    c.setUp(dir_);
    const std::map<std::string, std::string> before = snapshot(dir_);

    LinuxIniFile ini(file("perso.ini"));
    if (c.writtenThrough) {
        ini.writeString("ping", "hote", "b");
        std::map<std::string, std::string> expected = before;
        // The original used LF ends, and the rewritten line keeps them instead of switching to
        // CRLF.
        expected[file("reel/perso.ini")] = "file:[ping]\nhote=b\n";
        EXPECT_EQ(snapshot(dir_), expected);
    } else {
        try {
            ini.writeString("ping", "hote", "b");
            ADD_FAILURE() << "the write was not refused";
        } catch (const IniWriteError& e) {
            // The message names the path the program was given, not the target the link resolves
            // to.
            EXPECT_EQ(std::string(e.what()), "Impossible d'écrire dans " + file("perso.ini"));
        }
        EXPECT_EQ(snapshot(dir_), before);
    }
    // Checks that the ToDevNull case has not replaced /dev/null with a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileIniLink, ::testing::ValuesIn(linkCases()),
                         [](const auto& info) { return info.param.name; });

// As the unprivileged user with a 0555 folder, no temporary file can be made beside the file, but
// the 0666 file itself is writable. The write must then overwrite it in place: same inode, same
// mode, no extra name.
TEST_F(FileIniTest, ReadOnlyFolderWithAWritableFileIsWrittenInPlace) {
    const std::string path = file("perso.ini");
    spit(path, "[perso]\r\nregion=0\r\n; note\r\n");
    fs::permissions(path, fs::perms(0666));
    fs::permissions(dir_, fs::perms(0555));
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    LinuxIniFile ini(path);
    {
        AsNobody guard;
        ini.writeStrings("perso", {{"region", "1"}, {"interface", "2"}});
    }
    // The new key interface lands after the section's last existing key and before the comment
    // line.
    EXPECT_EQ(slurp(path), "[perso]\r\nregion=1\r\ninterface=2\r\n; note\r\n");
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"perso.ini"});
}

// ---- refused writes ----

struct RefusedCase {
    std::string name;
    // Prepares the folder `dir` and returns the path to write to, or nothing
    // when the case cannot be set up here.
    std::function<std::string(const std::string& dir)> setUp;
    bool asNobody;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RefusedCase> refusedCases() {
    return {
        {"ReadOnlyFolderNoFile",
         [](const std::string& dir) {
             // 0555 keeps the folder readable but not writable, so the file cannot be created
             // there.
             fs::permissions(dir, fs::perms(0555));
             return dir + "/perso.ini";
         },
         true},
        {"ReadOnlyFileInWritableFolder",
         [](const std::string& dir) {
             spit(dir + "/perso.ini", "[ping]\r\nhote=a\r\n");
             fs::permissions(dir + "/perso.ini", fs::perms(0444));
             // The folder is writable, so a temporary file and a rename would both succeed; the
             // 0444 mode of the file alone must cause the refusal.
             fs::permissions(dir, fs::perms(0777));
             return dir + "/perso.ini";
         },
         true},
        {"UnreadableFile",
         [](const std::string& dir) {
             // Writable but not readable: its other settings would be lost.
             spit(dir + "/perso.ini", "[ping]\r\nhote=a\r\n");
             // 0222 leaves the file writable but not readable.
             fs::permissions(dir + "/perso.ini", fs::perms(0222));
             fs::permissions(dir, fs::perms(0777));
             return dir + "/perso.ini";
         },
         true},
        {"StickyFolderFileOfAnotherUser",
         [](const std::string& dir) -> std::string {
             // The file can be opened for writing and a temporary file can be
             // made, but rename() is refused: the temporary file must go.
             if (::geteuid() != 0) return {};  // needs a file owned by someone else
             spit(dir + "/perso.ini", "[ping]\r\nhote=a\r\n");
             fs::permissions(dir + "/perso.ini", fs::perms(0666));
             // The sticky bit on a 0777 folder lets only a file's owner rename over it.
             fs::permissions(dir, fs::perms(01777));
             return dir + "/perso.ini";
         },
         true},
        {"TargetIsAFolder",
         [](const std::string& dir) {
             fs::create_directory(dir + "/perso.ini");
             return dir + "/perso.ini";
         },
         false},
        {"MissingFolder", [](const std::string& dir) { return dir + "/absent/perso.ini"; }, false},
        {"SymlinkLoop",
         [](const std::string& dir) {
             // Two links point at each other, so resolving a.ini never ends.
             fs::create_symlink("b.ini", dir + "/a.ini");
             fs::create_symlink("a.ini", dir + "/b.ini");
             return dir + "/a.ini";
         },
         false},
    };
}

class FileIniRefused : public FileIniTest, public ::testing::WithParamInterface<RefusedCase> {};

// Every case writes as the unprivileged user and must throw with the given path, leaving both the
// contents and the folder's names as they were.
TEST_P(FileIniRefused, ThrowsAndLeavesTheFolderAsItWas) {
    const RefusedCase& c = GetParam();
    const std::string path = c.setUp(dir_);
    if (path.empty()) GTEST_SKIP() << "needs root";
    const std::string before = slurp(path);
    const std::set<std::string> namesBefore = namesIn(dir_);

    LinuxIniFile ini(path);
    {
        AsNobody guard;
        try {
            ini.writeString("ping", "hote", "b");
            ADD_FAILURE() << "the write was not refused";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Impossible d'écrire dans " + path);
        }
    }
    EXPECT_EQ(slurp(path), before);
    EXPECT_EQ(namesIn(dir_), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileIniRefused, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.name; });

// ---- damaged and large files ----

struct ContentCase {
    std::string name;
    std::function<std::string()> make;
    std::string expectedHote;  // "-" when the default is expected
};

void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

// Keeps only the low byte of each 32-bit draw; the same seed always gives the same bytes.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Appends whole lines until the length is at least bytes, so the result can exceed bytes by up to
// one line; reserve covers that overshoot.
std::string manyLines(std::size_t bytes, const std::string& line) {
    std::string out;
    out.reserve(bytes + line.size());
    while (out.size() < bytes) out += line;
    return out;
}

std::vector<ContentCase> contentCases() {
    using namespace std::string_literals;
    // 10 * 1024 * 1024 = 10485760 bytes.
    constexpr std::size_t k10MB = 10 * 1024 * 1024;
    // The s suffix keeps the NUL inside the Garbage10MB line, which a plain character-pointer
    // literal would cut off.
    return {
        {"RandomBytes", [] { return randomBytes(64 * 1024, 7); }, "-"},
        {"Nuls", [] { return std::string(4096, '\0'); }, "-"},
        {"Garbage10MB", [] { return manyLines(k10MB, "]]== [[x\r\0;==[\n"s); }, "-"},
        {"Unterminated10MBLine", [] { return "[ping" + std::string(k10MB, 'x'); }, "-"},
        {"Valid10MBKeyAtEnd",
         [] { return manyLines(k10MB, "[autre]\r\nhote=x\r\n") + "[ping]\r\nHote=exemple.fr\r\n"; },
         "exemple.fr"},
        {"RandomBytesThenSection",
         [] { return randomBytes(64 * 1024, 8) + "\n[ping]\nhote=exemple.fr\n"; }, "exemple.fr"},
    };
}

class FileIniContent : public FileIniTest, public ::testing::WithParamInterface<ContentCase> {};

// Damaged or huge contents read as the default unless a valid [ping] section holds hote. After a
// write the value reads back, the file is larger and no leftover remains.
TEST_P(FileIniContent, ReadsWithoutFaultAndWritesOnTop) {
    const ContentCase& c = GetParam();
    const std::string path = file("perso.ini");
    const std::string bytes = c.make();
    spit(path, bytes);

    LinuxIniFile ini(path);
    EXPECT_EQ(ini.readString("ping", "hote", "-"), c.expectedHote);
    EXPECT_EQ(ini.readInteger("ping", "taille", 32), 32);

    // A write keeps everything that was there and adds the value.
    ini.writeInteger("ping", "taille", 64);
    EXPECT_EQ(ini.readInteger("ping", "taille", 32), 64);
    const std::string after = slurp(path);
    // Only growth is checked here, not where the new line was placed.
    EXPECT_GT(after.size(), bytes.size());
    EXPECT_EQ(namesIn(dir_), std::set<std::string>{"perso.ini"});
}

INSTANTIATE_TEST_SUITE_P(Cases, FileIniContent, ::testing::ValuesIn(contentCases()),
                         [](const auto& info) { return info.param.name; });

// A folder or a FIFO under the file name must read as a missing file; the test would hang if the
// FIFO were opened and waited on for a writer.
TEST_F(FileIniTest, FolderOrFifoInPlaceOfTheFileGivesDefaults) {
    fs::create_directory(file("dossier.ini"));
    ASSERT_EQ(::mkfifo(file("tube.ini").c_str(), 0644), 0);
    EXPECT_EQ(LinuxIniFile(file("dossier.ini")).readString("ping", "hote", "-"), "-");
    EXPECT_EQ(LinuxIniFile(file("tube.ini")).readString("ping", "hote", "-"), "-");
}

// The folder must end in a slash and contain this test binary, ulz_platform_tests.
TEST(ExecutableDir, IsTheFolderOfThisTestProgram) {
    const std::string dir = executableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::exists(dir + "ulz_platform_tests"));
}

}  // namespace
}  // namespace ulz
