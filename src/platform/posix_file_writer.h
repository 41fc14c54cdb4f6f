// The files the user saves (reports, exported measurements) on a POSIX file
// system: a new file is made exclusively, an existing one is replaced whole.
#pragma once

#include "core/common/file_writer.h"

namespace ulz {

class PosixFileWriter final : public FileWriter {
public:
    // A new file is created with O_EXCL and O_NOFOLLOW, so nothing planted
    // under the name meanwhile is written through, and removed again if the
    // write fails. An existing file is replaced through a temporary file
    // beside it, keeping its mode and owner. A symbolic link is written
    // through, the link kept, only when it and the regular file it names
    // belong to the user the program runs as. An existing file that is
    // someone else's or writable by others is refused.
    WriteFailure write(const std::string& path, std::string_view bytes) override;
};

}  // namespace ulz
