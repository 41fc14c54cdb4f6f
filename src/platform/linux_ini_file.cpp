#include "platform/linux_ini_file.h"
#include "platform/fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/settings/ini_format.h"

namespace ulz {
namespace {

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

// The file a write replaces: `path` itself, or the file its chain of symbolic
// links ends at. A link is followed only when every link of the chain and the
// file at its end belong to the user the program runs as, and that file is a
// regular one: the program often runs as root, and a link planted by someone
// else, or pointing at their file, would have it overwrite that file.
// `viaLink` tells the caller to check the owner again on the opened file.
std::optional<std::string> writeTarget(std::string path, bool& viaLink) {
    const uid_t me = ::geteuid();
    viaLink = false;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) {
            // A missing file is created, but never at the end of a link.
            if (viaLink) return std::nullopt;
            return path;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (viaLink && (!S_ISREG(st.st_mode) || st.st_uid != me)) return std::nullopt;
            return path;
        }
        if (st.st_uid != me) return std::nullopt;
        viaLink = true;
        std::error_code ec;
        const std::string link = std::filesystem::read_symlink(path, ec).string();
        if (ec || link.empty()) return std::nullopt;
        if (link.front() == '/') {
            path = link;
        } else {
            path = path.substr(0, path.rfind('/') + 1) + link;
        }
    }
    return std::nullopt;
}

// The process umask, read without changing it: umask() can only be read by
// setting it, which would race with other threads creating files.
mode_t currentUmask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 022;
    mode_t mask = 022;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::string_view(line).starts_with("Umask:")) {
            mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            break;
        }
    }
    std::fclose(status);
    return mask;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a failure here leaves a complete file
// either way, so it is not reported.
void syncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

struct FolderAndName {
    std::string folder;  // ends with '/'
    std::string name;
};

FolderAndName splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"./", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The temporary files of `name` are this followed by the six letters or
// digits that mkostemp() puts in: hidden, and short enough for NAME_MAX
// whatever the name.
std::string tempPrefix(const std::string& name) {
    return "." + name.substr(0, 200) + ".";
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

// The save of last resort, for a folder that refuses new files but holds a
// file that may be written: a kill during it can leave the file cut short,
// where the replacement would have left the old file whole, but refusing
// would lose every save for good.
bool writeInPlace(int fd, std::string_view data) {
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, data) &&
           ::fsync(fd) == 0;
}

// Writes `data` to a temporary file beside `target` and renames it over the
// target: a reader, or a crash, sees the old file or the new one, never a mix.
// `old` is the target's status when it exists, and `writable` the target
// opened for writing then, written in place when the folder refuses the
// temporary file.
bool replaceFile(const std::string& target, std::string_view data, const struct stat* old,
                 int writable) {
    const auto [folder, name] = splitPath(target);
    std::string temp = folder + tempPrefix(name) + "XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a refusal: a full disk would leave the file emptied.
        const bool refused = errno == EACCES || errno == EPERM;
        return refused && writable >= 0 && writeInPlace(writable, data);
    }
    // Tells the clean-up at start that this file is still being written. Only
    // that clean-up could take the lock first, so a failure changes nothing.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);

    mode_t mode = 0666 & ~currentUmask();
    if (old) {
        mode = old->st_mode & 07777;
        // Keeps the owner when root writes another user's file; anyone else
        // can only give the file away to themselves, so a failure is expected.
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
        }
    }
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    if (::close(fd.release()) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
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
    if (!replaceFile(*target, updated, status == ReadStatus::Ok ? &st : nullptr, writable.get())) {
        throw IniWriteError(path_);
    }
}

}  // namespace ulz
