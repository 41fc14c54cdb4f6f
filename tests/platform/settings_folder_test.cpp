// Where the program finds config.ini and writes perso.ini, on real folders:
// the files that LinuxIniFile then reads and writes in each case.
#include "platform/settings_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/linux_ini_file.h"

namespace ulz {
namespace {

namespace fs = std::filesystem;

// Writes the file, and the folders it goes in.
void spitInNewFolders(const fs::path& path, const std::string& bytes) {
    // The parent folders are made first because an ofstream does not create them; for the
    // "blocked" entry this means only the case's base folder, which already exists.
    fs::create_directories(path.parent_path());
    // Binary mode writes the bytes unchanged, and trunc makes a later call for the same path
    // replace the file rather than add to it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Each test gets its own new folder under /tmp, made in SetUp and removed in TearDown, so no case
// sees files from another test.
class SettingsFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp edits the six X's in place, so the template must be a writable array and not a
        // string literal; root_ takes the edited name.
        char pattern[] = "/tmp/ulz-settings-XXXXXX";
        // A null result means no folder was made, and the assertion stops the test before root_ is
        // used.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

// One arrangement of the places the program is told about, with the two files prepareSettings must
// pick for it; an empty config means the call must throw SettingsFolderError.
struct FolderCase {
    const char* name;
    const char* explicitDir;    // relative to the test folder; "" for none
    bool configBesideExe;       // a build tree or portable copy
    const char* xdgConfigHome;  // relative; "" for unset
    const char* home;           // relative; "" for unset
    bool configInUserFolder;    // the user put a config.ini in the user folder
    // Expected, relative to the test folder; "" for "must fail".
    const char* config;
    const char* perso;
};

TEST_F(SettingsFolderTest, FilesReadAndWrittenInEachPlace) {
    // For example, "installed, no XDG_CONFIG_HOME" has no config.ini beside the executable and no
    // XDG folder. config.ini therefore comes from prefix/share and perso.ini goes under
    // home/.config. The "blocked/..." cases put a folder under a plain file, so making it fails
    // and prepareSettings must throw.
    const FolderCase cases[] = {
        {"build tree with config.ini", "", true, "xdg", "home", false, "prefix/bin/config.ini",
         "prefix/bin/perso.ini"},
        {"installed, empty configuration folder", "", false, "xdg", "home", false,
         "prefix/share/UlvekLineZelk/config.ini", "xdg/UlvekLineZelk/perso.ini"},
        {"installed, no XDG_CONFIG_HOME", "", false, "", "home", false,
         "prefix/share/UlvekLineZelk/config.ini", "home/.config/UlvekLineZelk/perso.ini"},
        {"configuration folder holding a config.ini", "", false, "xdg", "home", true,
         "xdg/UlvekLineZelk/config.ini", "xdg/UlvekLineZelk/perso.ini"},
        {"--settings beats the executable's config.ini", "line/settings", true, "xdg", "home", true,
         "line/settings/config.ini", "line/settings/perso.ini"},
        {"a configuration folder that cannot be created", "", false, "blocked/xdg", "home", false,
         "", ""},
        {"a --settings folder that cannot be created", "blocked/here", false, "xdg", "home", false,
         "", ""},
        {"nowhere to keep the settings", "", false, "", "", false, "", ""},
    };
    // The index gives each case its own base folder (root_/0, root_/1, ...), so files left by one
    // case cannot be found by the next.
    int index = 0;
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = root_ / std::to_string(index++);
        const fs::path exeDir = base / "prefix/bin";
        fs::create_directories(exeDir);
        // Each config.ini holds key 2 of [ping], with a value that differs by place; any of them
        // reads as something other than the "none" default checked below.
        spitInNewFolders(base / "prefix/share/UlvekLineZelk/config.ini", "[ping]\n2=installed\n");
        // Only the build-tree and portable cases have a config.ini beside the executable.
        if (c.configBesideExe) spitInNewFolders(exeDir / "config.ini", "[ping]\n2=beside\n");
        // The explicit folder and its config.ini exist in every case, but only one case passes it
        // as explicitDir.
        spitInNewFolders(base / "line/settings/config.ini", "[ping]\n2=explicit\n");
        // A file where a folder would have to be: even root cannot make it.
        spitInNewFolders(base / "blocked", "not a folder");
        // The user folder mirrors where the expected paths put it under XDG_CONFIG_HOME. It is
        // empty when that variable is unset, and no such case in the table asks for a config.ini
        // there.
        const std::string userDir =
            *c.xdgConfigHome ? (base / c.xdgConfigHome / "UlvekLineZelk").string() : "";
        if (c.configInUserFolder) spitInNewFolders(userDir + "/config.ini", "[ping]\n2=user\n");

        SettingsPlaces places;
        if (*c.explicitDir) places.explicitDir = (base / c.explicitDir).string();
        // exeDir is given with a trailing slash, as in the other tests here; paths.folder also
        // comes back with one.
        places.exeDir = exeDir.string() + "/";
        if (*c.xdgConfigHome) places.xdgConfigHome = (base / c.xdgConfigHome).string();
        if (*c.home) places.home = (base / c.home).string();

        // A case with no expected config.ini must throw, and nothing else is checked for it.
        if (!*c.config) {
            EXPECT_THROW(prepareSettings(places), SettingsFolderError);
            continue;
        }
        const SettingsPaths paths = prepareSettings(places);
        // weakly_canonical is needed because perso.ini does not exist yet at this point. It also
        // makes the trailing slash on exeDir irrelevant to the comparison.
        EXPECT_EQ(fs::weakly_canonical(paths.config), fs::weakly_canonical(base / c.config));
        EXPECT_EQ(fs::weakly_canonical(paths.perso), fs::weakly_canonical(base / c.perso));

        // The program reads config.ini there and can keep its choices there.
        LinuxIniFile config(paths.config);
        // Any of the four values proves that a real config.ini with that key was read; "none"
        // would mean the file or the key was missing.
        EXPECT_NE(config.readString("ping", "2", "none"), "none");
        LinuxIniFile perso(paths.perso);
        // Writing proves the perso.ini folder exists and can be written. The next check confirms
        // the file landed at the expected place, not only at paths.perso.
        ASSERT_NO_THROW(perso.writeStrings("perso", {{"interface", "3"}}));
        EXPECT_TRUE(fs::is_regular_file(base / c.perso));
        // The file is read back through a new LinuxIniFile opened on the expected path, so the
        // value cannot come from the writer's memory.
        EXPECT_EQ(LinuxIniFile((base / c.perso).string()).readString("perso", "interface", ""),
                  "3");
        // The installed default is never written.
        EXPECT_FALSE(fs::exists(base / "prefix/share/UlvekLineZelk/perso.ini"));
    }
}

// With only exeDir and a home that does not exist yet, prepareSettings has to create the home, its
// .config and the program's folder. Each of them must be left open to its owner only.
TEST_F(SettingsFolderTest, CreatedFoldersAreTheOwnersOnly) {
    SettingsPlaces places;
    places.exeDir = (root_ / "bin").string() + "/";
    places.home = (root_ / "home").string();
    const SettingsPaths paths = prepareSettings(places);
    for (const fs::path& folder :
         {root_ / "home", root_ / "home/.config", root_ / "home/.config/UlvekLineZelk"}) {
        SCOPED_TRACE(folder.string());
        ASSERT_TRUE(fs::is_directory(folder));
        // Masking with perms::all drops the setuid, setgid and sticky bits, so only the rwx bits
        // are compared with owner_all (0700).
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    // The folder is reported with a trailing slash.
    EXPECT_EQ(paths.folder, (root_ / "home/.config/UlvekLineZelk").string() + "/");
}

// perso.ini is kept only where nobody else may change it: the places of
// the history's rule, refused with a message naming the place.
TEST_F(SettingsFolderTest, RefusedWhereOthersMayChangeTheSettings) {
    // A home arrangement to try. needsRoot marks the chown case, prepare builds the arrangement
    // inside a per-case home, and refused is the path, relative to that home, that the error
    // message must name.
    struct Case {
        const char* name;
        bool needsRoot;
        std::function<void(const fs::path& home)> prepare;
        const char* refused;  // relative to the home; empty: accepted
    };
    const Case cases[] = {
        {"the configuration folder writable by all", false,
         [](const fs::path& h) {
             fs::create_directories(h / ".config");
             // perms::all sets mode 0777 on .config.
             fs::permissions(h / ".config", fs::perms::all);
         },
         ".config"},
        {"the settings' folder another user's", true,
         [](const fs::path& h) {
             fs::create_directories(h / ".config/UlvekLineZelk");
             // Giving the folder to other ids needs root, which is why this case is marked
             // needsRoot and runs only with an effective uid of 0.
             ASSERT_EQ(::chown((h / ".config/UlvekLineZelk").c_str(), 65534, 65534), 0);
         },
         ".config/UlvekLineZelk"},
        {"perso.ini writable by all", false,
         [](const fs::path& h) {
             spitInNewFolders(h / ".config/UlvekLineZelk/perso.ini", "[perso]\n");
             // perso.ini itself is left writable by everyone, and that alone must cause the
             // refusal.
             fs::permissions(h / ".config/UlvekLineZelk/perso.ini", fs::perms::all);
         },
         ".config/UlvekLineZelk/perso.ini"},
        {"the configuration folder a link to the user's own", false,
         [](const fs::path& h) {
             fs::create_directories(h / "real");
             // A link to a folder the user owns is accepted; the check further down resolves it to
             // real/.
             fs::create_directory_symlink(h / "real", h / ".config");
         },
         ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root-only cases are passed over with continue rather than GTEST_SKIP, so the other cases
        // still run. The index is not advanced for them.
        if (c.needsRoot && ::geteuid() != 0) continue;
        const fs::path home = root_ / std::to_string(index++);
        fs::create_directories(home);
        c.prepare(home);
        SettingsPlaces places;
        places.exeDir = (root_ / "bin").string() + "/";
        places.home = home.string();
        if (!*c.refused) {
            // canonical resolves the link, so the accepted folder must be the one under real, not
            // a copy under .config.
            EXPECT_EQ(fs::canonical(prepareSettings(places).folder), home / "real/UlvekLineZelk");
            continue;
        }
        // The refusal must come as a SettingsFolderError whose message contains the full path of
        // the refused place.
        try {
            prepareSettings(places);
            // Reaching this line means prepareSettings returned instead of refusing.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsFolderError& e) {
            EXPECT_NE(std::string(e.what()).find((home / c.refused).string()), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
}  // namespace ulz
