#include "platform/linux_ini_file.h"
#include "platform/fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/settings/ini_format.h"
#include "platform/safe_file.h"

namespace ulz {
namespace {

using safe_file::FolderAndName;
using safe_file::replaceFile;
using safe_file::splitPath;
using safe_file::tempPrefix;
using safe_file::writeTarget;

enum class ReadStatus { Ok, Missing, Failed };

// Reads a regular file whole. O_NONBLOCK keeps a FIFO standing in the file's
// place from blocking the open; anything but a regular file is refused.
ReadStatus readRegularFile(const std::string& path, std::string& content, struct stat& st,
                           int extraFlags = 0) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags));
    if (fd.get() < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadStatus::Failed;

    // One byte more than the size seen, so that an unchanged file ends in one read.
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    content.resize(used);
    return ReadStatus::Ok;
}

bool isTempName(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + 6 || !entry.starts_with(prefix)) return false;
    for (const char c : entry.substr(prefix.size())) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

// Removes the temporary files that a program killed during a write of
// `target` left beside it. A writer holds a lock on its temporary file until
// the rename, so that the file of another instance still writing is kept;
// only regular files are removed, never a link or a folder of that name.
void removeLeftoverTemps(const std::string& target) {
    const FolderAndName parts = splitPath(target);
    const std::string prefix = tempPrefix(parts.name);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(parts.folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isTempName(name, prefix)) continue;
        const std::string path = parts.folder + name;
        const Fd fd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    }
}

}  // namespace

LinuxIniFile::LinuxIniFile(const std::string& path) : path_(path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) path_ = absolute.string();

    removeLeftoverTemps(path_);
    bool viaLink = false;
    const std::optional<std::string> target = writeTarget(path_, viaLink);
    if (target && viaLink) removeLeftoverTemps(*target);
}

std::string LinuxIniFile::readString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    std::string content;
    struct stat st;
    if (readRegularFile(path_, content, st) != ReadStatus::Ok) return def;
    return iniLookup(content, section, key).value_or(def);
}

void LinuxIniFile::writeStrings(const std::string& section, const IniValues& values) {
    if (values.empty()) return;
    bool viaLink = false;
    const std::optional<std::string> target = writeTarget(path_, viaLink);
    if (!target) throw IniWriteError(path_);

    std::string content;
    struct stat st;
    // O_NOFOLLOW: a link put in the target's place since it was checked is refused.
    const ReadStatus status = readRegularFile(*target, content, st, O_NOFOLLOW);
    // A file that exists but cannot be read would lose its other settings.
    if (status == ReadStatus::Failed) throw IniWriteError(path_);
    if (viaLink && (status != ReadStatus::Ok || st.st_uid != ::geteuid())) {
        throw IniWriteError(path_);
    }
    // rename() asks only the folder for permission: without this check a
    // read-only file in a writable folder would be replaced all the same.
    const Fd writable(
        status == ReadStatus::Ok
            ? ::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)
            : -1);
    if (status == ReadStatus::Ok && writable.get() < 0) throw IniWriteError(path_);

    std::string updated = std::move(content);
    for (const auto& [key, value] : values) updated = iniReplace(updated, section, key, value);
    const struct stat* old = status == ReadStatus::Ok ? &st : nullptr;
    if (replaceFile(*target, updated, old, writable.get()) != 0) {
        throw IniWriteError(path_);
    }
}

}  // namespace ulz
