#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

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

std::string octalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The folders of an absolute path, lexically: "/a//b/./c" gives a, b, c.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        at = end + 1;
    }
    return parts;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool within(const std::string& path, const std::string& folder) {
    return !folder.empty() &&
           (path == folder || (path.starts_with(folder) &&
                               (folder == "/" || path.compare(folder.size(), 1, "/") == 0)));
}

// Why a folder on the way to the user's files is refused; empty when it passes.
std::string folderRefusal(const std::string& path, const struct stat& st, bool own) {
    if (!S_ISDIR(st.st_mode)) return path + " n'est pas un dossier";
    const uid_t me = ::geteuid();
    if (st.st_uid != me && (own || st.st_uid != 0)) {
        return "le dossier " + path + " appartient à un autre utilisateur (uid " +
               std::to_string(st.st_uid) + ")";
    }
    // A sticky folder lets others remove only their own entries; it still
    // lets them plant files, so the files' own folder may never be one.
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && (own || (st.st_mode & S_ISVTX) == 0)) {
        return "d'autres utilisateurs peuvent écrire dans le dossier " + path + " (mode " +
               octalMode(st.st_mode) + ")";
    }
    return {};
}

std::string errnoRefusal(const std::string& path, int error) {
    return path + " : " + std::strerror(error);
}

// Checks every folder of `resolved`, a path without links, from the root.
std::string chainRefusal(const std::string& resolved, const std::string& ownRoot,
                         const std::string& holder) {
    std::string path = "/";
    const std::vector<std::string> parts = pathParts(resolved);
    for (std::size_t i = 0;; ++i) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return errnoRefusal(path, errno);
        const std::string why = folderRefusal(path, st, within(path, ownRoot) || path == holder);
        if (!why.empty()) return why;
        if (i == parts.size()) return {};
        path = joined(path, parts[i]);
    }
}

}  // namespace

OwnFolder checkOwnFolder(const std::string& folder, const std::string& ownFrom, bool make) {
    OwnFolder result;
    const auto refuse = [&result](std::string why) {
        result.refusal = std::move(why);
        return result;
    };
    if (folder.empty() || folder.front() != '/') {
        return refuse("« " + folder + " » n'est pas un chemin absolu");
    }
    const std::vector<std::string> parts = pathParts(folder);
    const std::size_t ownDepth =
        std::min(ownFrom.empty() ? parts.size() : pathParts(ownFrom).size(), parts.size());
    std::string resolved = "/";
    std::string ownRoot;
    if (std::string why = chainRefusal("/", ownDepth == 0 ? "/" : "", ""); !why.empty()) {
        return refuse(why);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool own = i + 1 >= ownDepth;
        if (parts[i] == "..") {
            // `resolved` holds no link: its parent is found in the text.
            resolved = resolved.substr(0, std::max<std::size_t>(resolved.rfind('/'), 1));
        } else {
            const std::string next = joined(resolved, parts[i]);
            struct stat st;
            if (::lstat(next.c_str(), &st) != 0) {
                if (errno != ENOENT) return refuse(errnoRefusal(next, errno));
                if (!make) {
                    result.missing = true;
                    return result;
                }
                // Made private: every folder above it passed already.
                if ((::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) ||
                    ::lstat(next.c_str(), &st) != 0) {
                    return refuse(errnoRefusal(next, errno));
                }
            }
            if (S_ISLNK(st.st_mode)) {
                std::error_code ec;
                const std::filesystem::path target = std::filesystem::canonical(next, ec);
                if (ec && ec.value() == ENOENT && !make) {
                    result.missing = true;
                    return result;
                }
                if (ec) return refuse(errnoRefusal(next, ec.value()));
                resolved = target.string();
                // What the link leads to is checked from the root: the folders
                // above it may lie anywhere, and it is the user's own here.
                const std::string why = chainRefusal(resolved, ownRoot, own ? resolved : "");
                if (!why.empty()) return refuse(why);
            } else {
                resolved = next;
                if (std::string why = folderRefusal(resolved, st, own); !why.empty()) {
                    return refuse(why);
                }
            }
        }
        if (i + 1 == ownDepth) ownRoot = resolved;
    }
    // The folder that holds the files: the user's, nobody else's to write in.
    struct stat st;
    if (::stat(resolved.c_str(), &st) != 0) return refuse(errnoRefusal(resolved, errno));
    if (std::string why = folderRefusal(resolved, st, true); !why.empty()) return refuse(why);
    result.resolved = resolved;
    return result;
}

std::string ownFileRefusal(const std::string& path) {
    // O_PATH: opens neither for reading nor for writing, so that a FIFO or a
    // device there does nothing; O_NOFOLLOW: a link is looked at itself.
    const Fd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? std::string() : errnoRefusal(path, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return errnoRefusal(path, errno);
    return fileRefusal(path, st);
}

std::string fileRefusal(const std::string& path, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return path + " est un lien symbolique";
    if (!S_ISREG(st.st_mode)) return path + " n'est pas un fichier ordinaire";
    if (st.st_uid != ::geteuid()) {
        return "le fichier " + path + " appartient à un autre utilisateur (uid " +
               std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "d'autres utilisateurs peuvent modifier le fichier " + path + " (mode " +
               octalMode(st.st_mode) + ")";
    }
    return {};
}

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
