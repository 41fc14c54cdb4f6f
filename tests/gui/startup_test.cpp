// The program's start as a whole (runProgram, as main calls it once the
// privileges are given up), on the offscreen platform: what a user started
// from a menu sees when the settings folder cannot be used.
#include "app/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace ulz::app {
namespace {

struct SeenBox {
    QMessageBox::Icon icon;
    std::string title;
    std::string text;
};

std::vector<SeenBox>& seenBoxes() {
    static std::vector<SeenBox> boxes;
    return boxes;
}

// Runs with every application object the program makes: notes each message
// box shown and answers it, as a user would.
void watchMessageBoxes() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            seenBoxes().push_back(
                {box->icon(), box->windowTitle().toStdString(), box->text().toStdString()});
            box->button(QMessageBox::Ok)->click();
        }
    });
    timer->start(10);
}
Q_COREAPP_STARTUP_FUNCTION(watchMessageBoxes)

// A folder of its own for one test, removed after it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ulz-startup-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sets an environment variable for one test, or removes it; restores it after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct ProgramRun {
    int status = -1;
    std::string errors;  // what went to stderr
};

ProgramRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "UlvekLineZelk");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    seenBoxes().clear();
    ::testing::internal::CaptureStderr();
    ProgramRun result;
    result.status = runProgram(static_cast<int>(args.size()), argv.data(), StartUp{});
    result.errors = ::testing::internal::GetCapturedStderr();
    return result;
}

// A settings folder that cannot be made: the line on stderr, a box with the
// same message, status 1.
struct UnusableFolder {
    const char* name;
    bool throughXdg;  // else through --settings
};

class UnusableSettingsFolder : public ::testing::TestWithParam<UnusableFolder> {};

TEST_P(UnusableSettingsFolder, ShowsTheMessageInABoxAndEndsWithStatusOne) {
    TempDir dir;
    const std::string file = dir.path() + "/un-fichier";
    std::ofstream(file) << "pas un dossier\n";
    ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().throughXdg ? std::optional(file) : std::nullopt);
    ScopedEnv home("HOME", dir.path());

    const ProgramRun result =
        GetParam().throughXdg ? run({}) : run({"--settings", file + "/UlvekLineZelk"});

    EXPECT_EQ(result.status, 1);
    // The program's line comes first; Qt may add its own after it.
    const std::string prefix = "UlvekLineZelk : ";
    ASSERT_EQ(result.errors.rfind(prefix, 0), 0u) << result.errors;
    const auto end = result.errors.find('\n');
    ASSERT_NE(end, std::string::npos);
    const std::string message = result.errors.substr(prefix.size(), end - prefix.size());
    EXPECT_NE(message.find(file), std::string::npos) << message;
    ASSERT_EQ(seenBoxes().size(), 1u);
    EXPECT_EQ(seenBoxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(seenBoxes()[0].title, "UlvekLineZelk");
    EXPECT_EQ(seenBoxes()[0].text, message);
}

INSTANTIATE_TEST_SUITE_P(Places, UnusableSettingsFolder,
                         ::testing::Values(UnusableFolder{"XdgConfigHomeIsAFile", true},
                                           UnusableFolder{"SettingsOptionUnderAFile", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without any display named, Qt would end the program on the spot: the
// message stays on the terminal and the status is still 1.
TEST(UnusableSettingsFolderWithoutDisplay, TellsTheTerminalOnly) {
    TempDir dir;
    const std::string file = dir.path() + "/un-fichier";
    std::ofstream(file) << "pas un dossier\n";
    ScopedEnv xdg("XDG_CONFIG_HOME", file);
    ScopedEnv home("HOME", dir.path());
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);

    const ProgramRun result = run({});

    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find(file), std::string::npos) << result.errors;
    EXPECT_TRUE(seenBoxes().empty());
}

// After a privileged start Qt gets no option of the command line: some load code.
TEST(QtArguments, OnlyTheProgramNameAfterAPrivilegedStart) {
    std::string name = "UlvekLineZelk", a = "-platformpluginpath", b = "/tmp/x", c = "-style";
    const std::vector<char*> rest{name.data(), a.data(), b.data(), c.data(), nullptr};

    EXPECT_EQ(qtArguments(rest, false), rest);
    EXPECT_EQ(qtArguments(rest, true), (std::vector<char*>{name.data(), nullptr}));
}

}  // namespace
}  // namespace ulz::app
