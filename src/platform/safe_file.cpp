#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/fd.h"

namespace ulz::safe_file {
namespace {

// The errno of a call that just failed; EIO should it say nothing.
int lastError() {
    return errno != 0 ? errno : EIO;
}

// Makes the rename itself durable; a failure here leaves a complete file
// either way, so it is not reported.
void syncFolder(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

// The save of last resort, for a folder that refuses new files but holds a
// file that may be written: a kill during it can leave the file cut short,
// where the replacement would have left the old file whole, but refusing
// would lose every save for good.
bool writeInPlace(int fd, std::string_view data) {
    return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, data) &&
           ::fsync(fd) == 0;
}

}  // namespace

FolderAndName splitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"./", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string tempPrefix(const std::string& name) {
    return "." + name.substr(0, 200) + ".";
}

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

// umask() can only be read by setting it, which would race with other
// threads creating files; /proc tells it without a change.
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

int replaceFile(const std::string& target, std::string_view data, const struct stat* old,
                int writable) {
    const auto [folder, name] = splitPath(target);
    std::string temp = folder + tempPrefix(name) + "XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        // Only a refusal: a full disk would leave the file emptied.
        const bool refused = error == EACCES || error == EPERM;
        if (!refused || writable < 0) return error;
        return writeInPlace(writable, data) ? 0 : lastError();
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
    int error = 0;
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), data) || ::fsync(fd.get()) != 0) {
        error = lastError();
    }
    if (::close(fd.release()) != 0 && error == 0) error = lastError();
    if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = lastError();
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    syncFolder(folder);
    return 0;
}

}  // namespace ulz::safe_file
