// Scratch files made exclusively, so that a link or a file planted under the
// name by someone else is replaced, never written through.
#include "platform/local_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/safe_file.h"

namespace ulz {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool PosixLocalFiles::exists(const std::string& name) const {
    struct stat st;
    return ::lstat(name.c_str(), &st) == 0;
}

void PosixLocalFiles::remove(const std::string& name) {
    ::unlink(name.c_str());
}

bool PosixLocalFiles::writeNew(const std::string& name, std::string_view bytes) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) return false;
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    // Someone made the name again between the unlink and the open: theirs, so it stays.
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(name.c_str());
    return ok;
}

bool PosixLocalFiles::canCreate(const std::string& name) {
    if (!writeNew(name, {})) return false;
    remove(name);
    return true;
}

UserFolders PosixLocalFiles::userFolders() const {
    UserFolders folders{environment("XDG_RUNTIME_DIR"), environment("XDG_CACHE_HOME"),
                        environment("HOME")};
    if (folders.home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
            folders.home = user->pw_dir;
        }
    }
    return folders;
}

bool PosixLocalFiles::privateFolder(const std::string& parent, const std::string& name,
                                    bool makeParent) {
    if (parent.empty() || parent.front() != '/' || name.empty()) return false;
    struct stat st;
    if (!makeParent && ::stat(parent.c_str(), &st) != 0) return false;
    const std::string folder = parent + (parent.back() == '/' ? "" : "/") + name;
    // The parent and the folder the user's, no one else's to write in: then
    // no one else can remove, rename or plant a name inside it. Those made
    // here are readable by their owner only.
    if (!safe_file::checkOwnFolder(folder, parent, true).refusal.empty()) return false;
    // Not through a link: the folder itself must be the user's.
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace ulz
