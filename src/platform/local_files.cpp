// Scratch files made exclusively, so that a link or a file planted under the
// name by someone else is replaced, never written through.
#include "platform/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ulz {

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

}  // namespace ulz
