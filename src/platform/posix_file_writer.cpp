#include "platform/posix_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fd.h"
#include "platform/safe_file.h"

namespace ulz {
namespace {

WriteFailure failureOf(int error) {
    switch (error) {
        case 0:
            return WriteFailure::None;
        case EACCES:
        case EPERM:
            return WriteFailure::Refused;
        case ELOOP:
            return WriteFailure::Link;
        case EISDIR:
        case ENXIO:  // a FIFO without a reader, a device without its driver
        case ETXTBSY:
            return WriteFailure::NotAFile;
        case ENOENT:
        case ENOTDIR:
            return WriteFailure::NoFolder;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return WriteFailure::Full;
        case EROFS:
            return WriteFailure::ReadOnly;
        default:
            return WriteFailure::Other;
    }
}

int lastError() {
    return errno != 0 ? errno : EIO;
}

// A file that did not exist: made here and now, or not at all.
WriteFailure writeNewFile(const std::string& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 0666));
    // EEXIST: something took the name since it was found free; it is not ours.
    if (fd.get() < 0) return errno == EEXIST ? WriteFailure::Other : failureOf(lastError());
    int error = 0;
    if (!safe_file::writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) error = lastError();
    if (!fd.close() && error == 0) error = lastError();
    if (error != 0) {
        // Made exclusively by this call, so the name is still ours to remove.
        ::unlink(path.c_str());
        return failureOf(error);
    }
    return WriteFailure::None;
}

}  // namespace

WriteFailure PosixFileWriter::write(const std::string& path, std::string_view bytes) {
    bool viaLink = false;
    const std::optional<std::string> target = safe_file::writeTarget(path, viaLink);
    if (!target) return WriteFailure::Link;

    // O_NOFOLLOW: a link put in the target's place since it was checked is
    // refused. O_NONBLOCK: a FIFO there does not hold the window.
    const Fd existing(
        ::open(target->c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (existing.get() < 0) {
        const int error = lastError();
        if (error == ENOENT && !viaLink) return writeNewFile(*target, bytes);
        if (error == ENOENT) return WriteFailure::Link;
        return failureOf(error);
    }
    struct stat st;
    if (::fstat(existing.get(), &st) != 0) return failureOf(lastError());
    if (!S_ISREG(st.st_mode)) return WriteFailure::NotAFile;
    if (viaLink && st.st_uid != ::geteuid()) return WriteFailure::Link;
    // Someone else's file, or one others may change, is not the user's to
    // fill with measurements: they would read them, or change them after.
    if (!safe_file::fileRefusal(*target, st).empty()) return WriteFailure::Refused;
    // The file opened for writing: the user may write it, which rename()
    // alone would not have asked.
    return failureOf(safe_file::replaceFile(*target, bytes, &st, existing.get()));
}

}  // namespace ulz
